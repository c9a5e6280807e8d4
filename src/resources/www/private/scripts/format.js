// Display forms of the API's numbers: sizes in bytes, rates in bytes per
// second, durations in seconds, dates in seconds since 1970.
"use strict";

const UNITS = ["B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"];

export function formatSize(bytes) {
    if ((bytes === undefined) || (bytes === null) || (bytes < 0))
        return "";
    let value = Number(bytes);
    let unit = 0;
    while ((value >= 1024) && (unit < (UNITS.length - 1))) {
        value /= 1024;
        ++unit;
    }
    return (unit === 0) ? `${value} B` : `${value.toFixed(value < 10 ? 2 : value < 100 ? 1 : 0)} ${UNITS[unit]}`;
}

export const formatSpeed = (rate) => `${formatSize(rate ?? 0)}/s`;

export function formatPercent(fraction) {
    const percent = Math.floor(Number(fraction ?? 0) * 1000) / 10;
    return `${percent.toFixed(1)}%`;
}

// An ETA of 8640000 s (100 days) or more means "unknown".
export function formatDuration(seconds) {
    if ((seconds === undefined) || (seconds === null) || (seconds < 0) || (seconds >= 8640000))
        return "∞";
    const s = Math.floor(seconds);
    const days = Math.floor(s / 86400);
    const hours = Math.floor((s % 86400) / 3600);
    const minutes = Math.floor((s % 3600) / 60);
    if (days > 0)
        return `${days}d ${hours}h`;
    if (hours > 0)
        return `${hours}h ${minutes}m`;
    if (minutes > 0)
        return `${minutes}m ${s % 60}s`;
    return `${s}s`;
}

export function formatRatio(ratio) {
    if ((ratio === undefined) || (ratio === null) || (ratio < 0))
        return "";
    if (ratio >= 9999)
        return "∞";
    return Number(ratio).toFixed(2);
}

const DATE_FORMAT = new Intl.DateTimeFormat(undefined, {dateStyle: "short", timeStyle: "short"});

export function formatDate(secondsSinceEpoch) {
    if (!secondsSinceEpoch || (secondsSinceEpoch < 0))
        return "";
    return DATE_FORMAT.format(new Date(secondsSinceEpoch * 1000));
}

// Log lines follow each other within seconds: their times show them.
const TIME_WITH_SECONDS_FORMAT = new Intl.DateTimeFormat(undefined, {dateStyle: "short", timeStyle: "medium"});

export function formatDateWithSeconds(secondsSinceEpoch) {
    if (!secondsSinceEpoch || (secondsSinceEpoch < 0))
        return "";
    return TIME_WITH_SECONDS_FORMAT.format(new Date(secondsSinceEpoch * 1000));
}

// A limit of 0 or below means "no limit".
export const formatLimit = (rate, unlimitedText = "∞") => ((rate > 0) ? formatSpeed(rate) : unlimitedText);

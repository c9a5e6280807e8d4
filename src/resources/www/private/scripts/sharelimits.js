// The three share limits (ratio, seeding time, inactive seeding time) as
// fields: each follows the global limit, has none, or has a value. The API
// writes these as -2, -1 or the value (minutes for the times).
"use strict";

import {joinHashes, post} from "./api.js?v=${CACHEID}";
import {askFields} from "./dialogs.js?v=${CACHEID}";
import {el, tr} from "./dom.js?v=${CACHEID}";


const T = Object.freeze({
    ratio: tr(String.raw`ZDX_TR(Ratio)ZDX_TR[CONTEXT=ShareLimits]`),
    seeding: tr(String.raw`ZDX_TR(Seeding time (minutes))ZDX_TR[CONTEXT=ShareLimits]`),
    inactive: tr(String.raw`ZDX_TR(Inactive seeding time (minutes))ZDX_TR[CONTEXT=ShareLimits]`),
    global: tr(String.raw`ZDX_TR(Global limit)ZDX_TR[CONTEXT=ShareLimits]`),
    none: tr(String.raw`ZDX_TR(No limit)ZDX_TR[CONTEXT=ShareLimits]`),
    value: tr(String.raw`ZDX_TR(Limit)ZDX_TR[CONTEXT=ShareLimits]`),
    title: tr(String.raw`ZDX_TR(Share limits)ZDX_TR[CONTEXT=ShareLimits]`),
    invalid: tr(String.raw`ZDX_TR(Enter a number of 0 or more.)ZDX_TR[CONTEXT=ShareLimits]`),
});

export const USE_GLOBAL = -2;
export const NO_LIMIT = -1;

const LIMITS = [
    {name: "ratioLimit", label: T.ratio, step: "0.01", max: 9999},
    {name: "seedingTimeLimit", label: T.seeding, step: "1", max: 525600},
    {name: "inactiveSeedingTimeLimit", label: T.inactive, step: "1", max: 525600},
];

// Builds the fields with ids under prefix; returns {node, set(values), values()}.
// values() throws an Error with a message to show when a value is not a number.
export function shareLimitFields(prefix) {
    const rows = LIMITS.map((limit) => {
        const mode = el("select", {id: `${prefix}-${limit.name}-mode`, attrs: {"aria-label": limit.label}},
            el("option", {value: "global"}, T.global),
            el("option", {value: "none"}, T.none),
            el("option", {value: "value"}, T.value));
        const number = el("input", {id: `${prefix}-${limit.name}`, type: "number", min: "0", step: limit.step,
            max: String(limit.max), attrs: {"aria-label": `${limit.label}: ${T.value}`}});
        const sync = () => {
            number.disabled = (mode.value !== "value");
        };
        mode.addEventListener("change", () => {
            sync();
            if (!number.disabled)
                number.focus();
        });
        return {limit, mode, number, sync};
    });
    const node = el("div", {className: "share-limits"}, rows.map(({limit, mode, number}) => [
        el("label", {htmlFor: mode.id}, limit.label),
        el("div", {className: "field-row"}, mode, number),
    ]));
    const set = (values) => {
        for (const row of rows) {
            const value = Number(values?.[row.limit.name] ?? USE_GLOBAL);
            row.mode.value = (value === USE_GLOBAL) ? "global" : (value < 0) ? "none" : "value";
            row.number.value = (value >= 0) ? String(value) : "";
            row.sync();
        }
    };
    const values = () => Object.fromEntries(rows.map(({limit, mode, number}) => {
        if (mode.value === "global")
            return [limit.name, USE_GLOBAL];
        if (mode.value === "none")
            return [limit.name, NO_LIMIT];
        const value = Number(number.value);
        if ((number.value.trim() === "") || !Number.isFinite(value) || (value < 0)) {
            number.focus();
            throw new Error(T.invalid);
        }
        return [limit.name, (limit.step === "1") ? Math.round(value) : value];
    }));
    set({});
    return {node, set, values};
}

// Asks for the share limits of the torrents given (hashes), starting from
// current ({ratio_limit, seeding_time_limit, inactive_seeding_time_limit} as
// torrents/info has them), and sets them. Resolves with the values set, or
// null when cancelled.
export async function askShareLimits(hashes, current, title) {
    const fields = shareLimitFields("share");
    fields.set({
        ratioLimit: current?.ratio_limit ?? USE_GLOBAL,
        seedingTimeLimit: current?.seeding_time_limit ?? USE_GLOBAL,
        inactiveSeedingTimeLimit: current?.inactive_seeding_time_limit ?? USE_GLOBAL,
    });
    const answer = await askFields(title || T.title, [{name: "limits", type: "custom", node: fields.node, read: fields.values}],
        ({limits}) => post("torrents/setShareLimits", {hashes: joinHashes(hashes), ...limits}));
    return answer?.limits ?? null;
}

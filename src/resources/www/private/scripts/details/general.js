// General facts of one torrent: transfer, information and share limits.
"use strict";

import {getJson} from "../api.js?v=${CACHEID}";
import {el} from "../dom.js?v=${CACHEID}";
import {formatDate, formatDuration, formatLimit, formatRatio, formatSize, formatSpeed}
    from "../format.js?v=${CACHEID}";
import {COMPLETED} from "../filters.js?v=${CACHEID}";
import {T, changeTorrent, fill, setText, shareLimit} from "./common.js?v=${CACHEID}";

export class GeneralTab {
    #pane;
    panel = null;
    #general = new Map();
    #generalError;
    // The torrent's last list record, for the share limits dialog.
    #info = null;

    // pane: {hash, tab, showError(error), restart()}, the pane that holds the tab.
    constructor(pane) {
        this.#pane = pane;
    }

    get error() {
        return this.#generalError;
    }

    // Forgets the shown torrent.
    clear() {
        for (const cell of this.#general.values())
            setText(cell, "");
        this.#info = null;
    }

    build(panel) {
        this.panel = panel;
        const groups = [
            [T.transfer, [
                ["time_active", T.timeActive], ["eta", T.eta], ["connections", T.connections],
                ["downloaded", T.downloaded], ["uploaded", T.uploaded], ["seeds", T.seeds], ["peers", T.peersLabel],
                ["dl_speed", T.dlSpeed], ["up_speed", T.upSpeed], ["dl_limit", T.dlLimit], ["up_limit", T.upLimit],
                ["wasted", T.wasted], ["ratio", T.ratio], ["reannounce", T.reannounce], ["last_seen", T.lastSeen],
                ["popularity", T.popularity]]],
            [T.information, [
                ["total_size", T.totalSize], ["pieces", T.pieces], ["created_by", T.createdBy],
                ["addition_date", T.addedOn], ["completion_date", T.completedOn], ["creation_date", T.createdOn],
                ["private", T.privateLabel], ["infohash_v1", T.hashV1], ["infohash_v2", T.hashV2],
                ["save_path", T.savePath], ["download_path", T.downloadPath], ["comment", T.comment]]],
            [T.shareLimits, [
                ["ratio_limit", T.ratioLimit], ["seeding_time_limit", T.seedingTimeLimit],
                ["inactive_seeding_time_limit", T.inactiveTimeLimit]]]
        ];
        this.#generalError = el("p", {className: "details-error", hidden: true, attrs: {role: "alert"}});
        panel.append(this.#generalError);
        for (const [title, items] of groups) {
            const list = el("dl", {className: "details-facts"});
            for (const [key, label] of items) {
                const value = el("dd", {dataset: {field: key}});
                this.#general.set(key, value);
                list.append(el("dt", null, label), value);
            }
            const heading = el("h3", null, title);
            if (title === T.shareLimits) {
                heading.append(" ", el("button", {type: "button", className: "small share-limits-edit",
                    onclick: () => this.#editShareLimits()}, T.editShareLimits));
            }
            panel.append(el("section", {className: "details-group"}, heading, list));
        }
    }

    #editShareLimits() {
        return changeTorrent(this.#pane, "general", async (hash) => {
            // The dialog's module loads when first asked for. The limits are
            // read afresh: the tab may not show a change made elsewhere yet,
            // and the dialog would write the old ones back.
            const [{askShareLimits}, records] = await Promise.all([
                import("../sharelimits.js?v=${CACHEID}"), getJson("torrents/info", {hashes: hash})]);
            return askShareLimits([hash], records[0] ?? this.#info, T.shareLimits);
        });
    }

    async load(hash, isCurrent) {
        const [p, records] = await Promise.all([
            getJson("torrents/properties", {hash}),
            getJson("torrents/info", {hashes: hash})
        ]);
        if (!isCurrent())
            return;
        const info = records[0] ?? {};
        this.#info = info;
        // The engine's download rate runs down for half a minute after the
        // last piece: a finished torrent downloads nothing, as the list says.
        const downloading = !COMPLETED.has(info.state);
        const date = (seconds) => ((seconds > 0) ? formatDate(seconds) : "");
        const values = {
            time_active: (p.seeding_time > 0)
                ? fill(T.seededFor, formatDuration(p.time_elapsed), formatDuration(p.seeding_time))
                : formatDuration(p.time_elapsed),
            eta: formatDuration(p.eta),
            connections: fill(T.ofMax, p.nb_connections, (p.nb_connections_limit > 0) ? p.nb_connections_limit : "∞"),
            downloaded: fill(T.thisSession, formatSize(p.total_downloaded), formatSize(p.total_downloaded_session)),
            uploaded: fill(T.thisSession, formatSize(p.total_uploaded), formatSize(p.total_uploaded_session)),
            seeds: fill(T.ofTotal, p.seeds, p.seeds_total),
            peers: fill(T.ofTotal, p.peers, p.peers_total),
            dl_speed: fill(T.average, formatSpeed(downloading ? p.dl_speed : 0), formatSpeed(Math.max(p.dl_speed_avg, 0))),
            up_speed: fill(T.average, formatSpeed(p.up_speed), formatSpeed(Math.max(p.up_speed_avg, 0))),
            dl_limit: formatLimit(p.dl_limit),
            up_limit: formatLimit(p.up_limit),
            wasted: formatSize(p.total_wasted),
            // A ratio above the largest one shown comes as -1.
            ratio: (p.share_ratio < 0) ? "∞" : formatRatio(p.share_ratio),
            reannounce: formatDuration(p.reannounce),
            last_seen: (p.last_seen > 0) ? formatDate(p.last_seen) : T.never,
            popularity: (p.popularity < 0) ? "∞" : formatRatio(p.popularity),
            total_size: p.has_metadata ? formatSize(p.total_size) : "",
            pieces: p.has_metadata ? fill(T.piecesValue, p.pieces_num, formatSize(p.piece_size), p.pieces_have) : "",
            created_by: p.created_by,
            addition_date: date(p.addition_date),
            completion_date: date(p.completion_date),
            creation_date: date(p.creation_date),
            private: (p.private === null || p.private === undefined) ? T.notAvailable : (p.private ? T.yes : T.no),
            infohash_v1: p.infohash_v1 || T.notAvailable,
            infohash_v2: p.infohash_v2 || T.notAvailable,
            save_path: p.save_path,
            download_path: p.download_path,
            comment: p.comment,
            ratio_limit: ("ratio_limit" in info)
                ? shareLimit(info.ratio_limit, info.max_ratio, (value) => Number(value).toFixed(2)) : "",
            seeding_time_limit: ("seeding_time_limit" in info)
                ? shareLimit(info.seeding_time_limit, info.max_seeding_time, (m) => formatDuration(m * 60)) : "",
            inactive_seeding_time_limit: ("inactive_seeding_time_limit" in info)
                ? shareLimit(info.inactive_seeding_time_limit, info.max_inactive_seeding_time,
                    (m) => formatDuration(m * 60)) : ""
        };
        for (const [key, cell] of this.#general)
            setText(cell, values[key]);
    }
}

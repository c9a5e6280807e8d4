// The trackers of one torrent, with adding and removing.
"use strict";

import {getJson, post} from "../api.js?v=${CACHEID}";
import {el} from "../dom.js?v=${CACHEID}";
import {askFields, toast} from "../dialogs.js?v=${CACHEID}";
import {T, TRACKER_STATES, changeTorrent, headerRow, setText} from "./common.js?v=${CACHEID}";

export class TrackersTab {
    #pane;
    panel = null;
    #trackerRows = new Map();
    #trackerBody;
    #trackerUrls;
    #trackerError;

    // pane: {hash, tab, showError(error), restart()}, the pane that holds the tab.
    constructor(pane) {
        this.#pane = pane;
    }

    get error() {
        return this.#trackerError;
    }

    // Forgets the shown torrent.
    clear() {
        this.#trackerRows.clear();
        this.#trackerBody.replaceChildren();
        this.#trackerUrls.value = "";
    }

    build(panel) {
        this.panel = panel;
        this.#trackerError = el("p", {className: "details-error", hidden: true, attrs: {role: "alert"}});
        this.#trackerBody = el("tbody");
        const table = el("table", {className: "details-table trackers-table"},
            el("thead", null, headerRow(["", T.url, T.tier, T.status, T.trackerPeers, T.trackerSeeds, T.leeches,
                T.timesDownloaded, T.message])),
            this.#trackerBody);
        this.#trackerUrls = el("textarea", {
            className: "trackers-add-urls",
            rows: 3,
            spellcheck: false,
            placeholder: T.addTrackersHint,
            attrs: {"aria-label": T.addTrackersHint}
        });
        const addButton = el("button", {type: "button", className: "trackers-add", onclick: () => this.#addTrackers()},
            T.addTrackers);
        const removeButton = el("button", {type: "button", className: "trackers-remove",
            onclick: () => this.#removeTrackers()}, T.removeTrackers);
        const editButton = el("button", {type: "button", className: "trackers-edit",
            onclick: () => this.#editTracker()}, T.editTracker);
        // A double click or Enter on a tracker's row edits that tracker.
        this.#trackerBody.addEventListener("dblclick", (event) => {
            const url = event.target.closest("tr:not(.tracker-source)")?.dataset.url;
            if (url !== undefined)
                this.#editTracker(url);
        });
        panel.append(this.#trackerError,
            el("div", {className: "details-scroll"}, table),
            el("div", {className: "details-actions"}, this.#trackerUrls,
                el("div", {className: "details-buttons"}, addButton, editButton, removeButton)));
    }

    async load(hash, isCurrent) {
        const trackers = await getJson("torrents/trackers", {hash});
        if (!isCurrent())
            return;
        const seen = new Set();
        let position = 0;
        for (const tracker of trackers) {
            const url = String(tracker.url);
            if (seen.has(url))
                continue;
            seen.add(url);
            let row = this.#trackerRows.get(url);
            if (!row) {
                row = this.#makeTrackerRow(url);
                this.#trackerRows.set(url, row);
            }
            this.#updateTrackerRow(row, tracker);
            // Moved only when out of place, so a stable list touches no rows.
            if (this.#trackerBody.children[position] !== row.tr)
                this.#trackerBody.insertBefore(row.tr, this.#trackerBody.children[position] ?? null);
            ++position;
        }
        for (const [url, row] of this.#trackerRows) {
            if (!seen.has(url)) {
                row.tr.remove();
                this.#trackerRows.delete(url);
            }
        }
    }

    #makeTrackerRow(url) {
        // The DHT, PeX and LSD summaries are no trackers and cannot be removed.
        const isSource = url.startsWith("** [");
        const check = isSource ? null : el("input", {type: "checkbox", className: "tracker-check",
            attrs: {"aria-label": url}});
        const cells = Array.from({length: 8}, () => el("td"));
        setText(cells[0], url);
        cells[0].title = url;
        cells[0].className = "url";
        for (const i of [1, 3, 4, 5, 6])
            cells[i].className = "num";
        const tr = el("tr", {dataset: {url}, className: isSource ? "tracker-source" : ""}, el("td", null, check), cells);
        return {tr, check, cells};
    }

    #updateTrackerRow(row, tracker) {
        const count = (value) => ((value < 0) ? T.notAvailable : value);
        const c = row.cells;
        setText(c[1], (tracker.tier < 0) ? "" : tracker.tier);
        setText(c[2], TRACKER_STATES[tracker.status] ?? String(tracker.status));
        setText(c[3], count(tracker.num_peers));
        setText(c[4], count(tracker.num_seeds));
        setText(c[5], count(tracker.num_leeches));
        setText(c[6], count(tracker.num_downloaded));
        setText(c[7], tracker.msg);
        c[7].title = String(tracker.msg ?? "");
        row.tr.dataset.status = String(tracker.status);
    }

    #checkedUrls() {
        return [...this.#trackerRows].filter(([, row]) => row.check?.checked).map(([url]) => url);
    }

    #addTrackers() {
        const urls = this.#trackerUrls.value.trim();
        if (!urls)
            return;
        return changeTorrent(this.#pane, "trackers", async (hash) => {
            await post("torrents/addTrackers", {hash, urls});
            if (hash === this.#pane.hash)
                this.#trackerUrls.value = "";
        });
    }

    // Edits the URL given, or the one checked tracker.
    #editTracker(url) {
        return changeTorrent(this.#pane, "trackers", (hash) => {
            const checked = this.#checkedUrls();
            const origUrl = url ?? ((checked.length === 1) ? checked[0] : null);
            if (origUrl === null) {
                toast(T.checkOneTracker, true);
                return null;
            }
            return askFields(T.editTrackerTitle, [
                {name: "url", label: T.url, value: origUrl, required: true},
            ], ({url: newUrl}) => ((newUrl.trim() === origUrl) ? undefined
                : post("torrents/editTracker", {hash, origUrl, newUrl: newUrl.trim()})));
        });
    }

    #removeTrackers() {
        const urls = this.#checkedUrls();
        if (urls.length === 0)
            return;
        // Each URL is sent percent-encoded: the server decodes it, so a "|"
        // or "%" inside one cannot split or change it.
        return changeTorrent(this.#pane, "trackers",
            (hash) => post("torrents/removeTrackers", {hash, urls: urls.map(encodeURIComponent).join("|")}));
    }
}

// The details pane under the torrent list: general facts, trackers, peers and
// files of one torrent. Only the visible tab is polled, and rows are kept and
// updated in place so that a torrent with thousands of files stays smooth.
"use strict";

import {ConnectionLost, getJson, post} from "./api.js?v=${CACHEID}";
import {el, text} from "./dom.js?v=${CACHEID}";
import {formatDate, formatDuration, formatLimit, formatPercent, formatRatio, formatSize, formatSpeed}
    from "./format.js?v=${CACHEID}";

const POLL_INTERVAL = 2000;

// The server writes a double quote of a translation as an HTML entity.
const tr = (translated) => translated.replaceAll("&#34;", "\"");

const T = Object.freeze({
    general: tr(String.raw`ZDX_TR(General)ZDX_TR[CONTEXT=PropertiesWidget]`),
    trackers: tr(String.raw`ZDX_TR(Trackers)ZDX_TR[CONTEXT=PropertiesWidget]`),
    peers: tr(String.raw`ZDX_TR(Peers)ZDX_TR[CONTEXT=PropertiesWidget]`),
    files: tr(String.raw`ZDX_TR(Content)ZDX_TR[CONTEXT=PropertiesWidget]`),
    transfer: tr(String.raw`ZDX_TR(Transfer)ZDX_TR[CONTEXT=PropertiesWidget]`),
    information: tr(String.raw`ZDX_TR(Information)ZDX_TR[CONTEXT=PropertiesWidget]`),
    shareLimits: tr(String.raw`ZDX_TR(Share limits)ZDX_TR[CONTEXT=PropertiesWidget]`),
    timeActive: tr(String.raw`ZDX_TR(Time Active:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    seededFor: tr(String.raw`ZDX_TR(%1 (seeded for %2))ZDX_TR[CONTEXT=PropertiesWidget]`),
    eta: tr(String.raw`ZDX_TR(ETA:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    connections: tr(String.raw`ZDX_TR(Connections:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    ofMax: tr(String.raw`ZDX_TR(%1 (%2 max))ZDX_TR[CONTEXT=PropertiesWidget]`),
    downloaded: tr(String.raw`ZDX_TR(Downloaded:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    uploaded: tr(String.raw`ZDX_TR(Uploaded:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    thisSession: tr(String.raw`ZDX_TR(%1 (%2 this session))ZDX_TR[CONTEXT=PropertiesWidget]`),
    seeds: tr(String.raw`ZDX_TR(Seeds:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    peersLabel: tr(String.raw`ZDX_TR(Peers:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    ofTotal: tr(String.raw`ZDX_TR(%1 (%2 total))ZDX_TR[CONTEXT=PropertiesWidget]`),
    dlSpeed: tr(String.raw`ZDX_TR(Download Speed:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    upSpeed: tr(String.raw`ZDX_TR(Upload Speed:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    average: tr(String.raw`ZDX_TR(%1 (%2 avg.))ZDX_TR[CONTEXT=PropertiesWidget]`),
    dlLimit: tr(String.raw`ZDX_TR(Download Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    upLimit: tr(String.raw`ZDX_TR(Upload Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    wasted: tr(String.raw`ZDX_TR(Wasted:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    ratio: tr(String.raw`ZDX_TR(Share Ratio:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    reannounce: tr(String.raw`ZDX_TR(Reannounce In:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    lastSeen: tr(String.raw`ZDX_TR(Last Seen Complete:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    popularity: tr(String.raw`ZDX_TR(Popularity:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    totalSize: tr(String.raw`ZDX_TR(Total Size:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    pieces: tr(String.raw`ZDX_TR(Pieces:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    piecesValue: tr(String.raw`ZDX_TR(%1 x %2 (have %3))ZDX_TR[CONTEXT=PropertiesWidget]`),
    createdBy: tr(String.raw`ZDX_TR(Created By:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    addedOn: tr(String.raw`ZDX_TR(Added On:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    completedOn: tr(String.raw`ZDX_TR(Completed On:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    createdOn: tr(String.raw`ZDX_TR(Created On:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    privateLabel: tr(String.raw`ZDX_TR(Private:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    hashV1: tr(String.raw`ZDX_TR(Info Hash v1:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    hashV2: tr(String.raw`ZDX_TR(Info Hash v2:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    savePath: tr(String.raw`ZDX_TR(Save Path:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    downloadPath: tr(String.raw`ZDX_TR(Download Path:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    comment: tr(String.raw`ZDX_TR(Comment:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    ratioLimit: tr(String.raw`ZDX_TR(Ratio Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    seedingTimeLimit: tr(String.raw`ZDX_TR(Seeding Time Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    inactiveTimeLimit: tr(String.raw`ZDX_TR(Inactive Seeding Time Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    useGlobal: tr(String.raw`ZDX_TR(Global (%1))ZDX_TR[CONTEXT=PropertiesWidget]`),
    none: tr(String.raw`ZDX_TR(None)ZDX_TR[CONTEXT=PropertiesWidget]`),
    never: tr(String.raw`ZDX_TR(Never)ZDX_TR[CONTEXT=PropertiesWidget]`),
    yes: tr(String.raw`ZDX_TR(Yes)ZDX_TR[CONTEXT=PropertiesWidget]`),
    no: tr(String.raw`ZDX_TR(No)ZDX_TR[CONTEXT=PropertiesWidget]`),
    notAvailable: tr(String.raw`ZDX_TR(N/A)ZDX_TR[CONTEXT=PropertiesWidget]`),

    url: tr(String.raw`ZDX_TR(URL/Announce endpoint)ZDX_TR[CONTEXT=TrackerListWidget]`),
    tier: tr(String.raw`ZDX_TR(Tier)ZDX_TR[CONTEXT=TrackerListWidget]`),
    status: tr(String.raw`ZDX_TR(Status)ZDX_TR[CONTEXT=TrackerListWidget]`),
    trackerPeers: tr(String.raw`ZDX_TR(Peers)ZDX_TR[CONTEXT=TrackerListWidget]`),
    trackerSeeds: tr(String.raw`ZDX_TR(Seeds)ZDX_TR[CONTEXT=TrackerListWidget]`),
    leeches: tr(String.raw`ZDX_TR(Leeches)ZDX_TR[CONTEXT=TrackerListWidget]`),
    timesDownloaded: tr(String.raw`ZDX_TR(Times Downloaded)ZDX_TR[CONTEXT=TrackerListWidget]`),
    message: tr(String.raw`ZDX_TR(Message)ZDX_TR[CONTEXT=TrackerListWidget]`),
    disabled: tr(String.raw`ZDX_TR(Disabled)ZDX_TR[CONTEXT=TrackerListWidget]`),
    notContacted: tr(String.raw`ZDX_TR(Not contacted yet)ZDX_TR[CONTEXT=TrackerListWidget]`),
    working: tr(String.raw`ZDX_TR(Working)ZDX_TR[CONTEXT=TrackerListWidget]`),
    updating: tr(String.raw`ZDX_TR(Updating...)ZDX_TR[CONTEXT=TrackerListWidget]`),
    notWorking: tr(String.raw`ZDX_TR(Not working)ZDX_TR[CONTEXT=TrackerListWidget]`),
    addTrackers: tr(String.raw`ZDX_TR(Add trackers)ZDX_TR[CONTEXT=TrackerListWidget]`),
    addTrackersHint: tr(String.raw`ZDX_TR(Tracker URLs to add, one per line (an empty line starts a new tier))ZDX_TR[CONTEXT=TrackerListWidget]`),
    removeTrackers: tr(String.raw`ZDX_TR(Remove selected)ZDX_TR[CONTEXT=TrackerListWidget]`),

    peerAddress: tr(String.raw`ZDX_TR(IP/Address)ZDX_TR[CONTEXT=PeerListWidget]`),
    client: tr(String.raw`ZDX_TR(Client)ZDX_TR[CONTEXT=PeerListWidget]`),
    connection: tr(String.raw`ZDX_TR(Connection)ZDX_TR[CONTEXT=PeerListWidget]`),
    progress: tr(String.raw`ZDX_TR(Progress)ZDX_TR[CONTEXT=PeerListWidget]`),
    downSpeed: tr(String.raw`ZDX_TR(Down Speed)ZDX_TR[CONTEXT=PeerListWidget]`),
    upSpeedColumn: tr(String.raw`ZDX_TR(Up Speed)ZDX_TR[CONTEXT=PeerListWidget]`),
    peerDownloaded: tr(String.raw`ZDX_TR(Downloaded)ZDX_TR[CONTEXT=PeerListWidget]`),
    peerUploaded: tr(String.raw`ZDX_TR(Uploaded)ZDX_TR[CONTEXT=PeerListWidget]`),
    flags: tr(String.raw`ZDX_TR(Flags)ZDX_TR[CONTEXT=PeerListWidget]`),
    country: tr(String.raw`ZDX_TR(Country/Region)ZDX_TR[CONTEXT=PeerListWidget]`),

    fileName: tr(String.raw`ZDX_TR(Name)ZDX_TR[CONTEXT=TorrentContentModel]`),
    fileSize: tr(String.raw`ZDX_TR(Size)ZDX_TR[CONTEXT=TorrentContentModel]`),
    fileProgress: tr(String.raw`ZDX_TR(Progress)ZDX_TR[CONTEXT=TorrentContentModel]`),
    filePriority: tr(String.raw`ZDX_TR(Download Priority)ZDX_TR[CONTEXT=TorrentContentModel]`),
    availability: tr(String.raw`ZDX_TR(Availability)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioIgnored: tr(String.raw`ZDX_TR(Do not download)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioNormal: tr(String.raw`ZDX_TR(Normal)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioHigh: tr(String.raw`ZDX_TR(High)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioMaximum: tr(String.raw`ZDX_TR(Maximum)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioMixed: tr(String.raw`ZDX_TR(Mixed)ZDX_TR[CONTEXT=TorrentContentModel]`),
    expand: tr(String.raw`ZDX_TR(Expand or collapse the folder)ZDX_TR[CONTEXT=PropertiesWidget]`),
    selectAll: tr(String.raw`ZDX_TR(Select all shown files)ZDX_TR[CONTEXT=PropertiesWidget]`),
    bulkPriority: tr(String.raw`ZDX_TR(Set priority of checked files…)ZDX_TR[CONTEXT=PropertiesWidget]`),
    filterFiles: tr(String.raw`ZDX_TR(Filter files…)ZDX_TR[CONTEXT=PropertiesWidget]`),
    noMetadata: tr(String.raw`ZDX_TR(The file list appears once the torrent's metadata has been received.)ZDX_TR[CONTEXT=PropertiesWidget]`)
});

const PRIORITIES = [[0, T.prioIgnored], [1, T.prioNormal], [6, T.prioHigh], [7, T.prioMaximum]];
const TRACKER_STATES = [T.disabled, T.notContacted, T.working, T.updating, T.notWorking];
const TABS = ["general", "trackers", "peers", "files"];
// Lists up to this many files are shown whole; longer ones only around the
// scrolled-to place, with this many rows above and below the visible ones.
const MIN_FILE_ROWS = 100;
const FILE_OVERSCAN = 30;
const MIXED = -1;

// One pass, so a value that holds "%2" or "$&" is inserted as it is.
const fill = (template, ...values) => template.replace(/%(\d)/g, (marker, n) => String(values[n - 1] ?? marker));

// Writes only when the text differs, so unchanged cells cost no layout.
function setText(node, value) {
    const str = String(value ?? "");
    if (node.textContent !== str)
        node.textContent = str;
}

// No answer at all reads as the status bar says it, not as the browser's own words.
const errorText = (error) => ((error instanceof ConnectionLost) ? text("serverLost")
    : ((error && error.message) ? error.message : String(error)));

function headerRow(labels) {
    return el("tr", null, labels.map((label) => el("th", null, label)));
}

function priorityOptions(select) {
    for (const [value, label] of PRIORITIES)
        select.append(el("option", {value: String(value)}, label));
    return select;
}

// A priority the list does not name (the engine knows 2 to 5 as well) gets an
// option of its own instead of showing a wrong one.
// A folder whose files differ shows "Mixed", which cannot be chosen.
function showPriority(select, priority) {
    const value = String(priority);
    if (select.value === value)
        return;
    if (![...select.options].some((option) => option.value === value)) {
        select.append((priority === MIXED)
            ? el("option", {value, disabled: true}, T.prioMixed) : el("option", {value}, value));
    }
    select.value = value;
}

function shareLimit(limit, effective, format) {
    if (limit === -2)
        return fill(T.useGlobal, (effective < 0) ? T.none : format(effective));
    return (limit < 0) ? T.none : format(limit);
}

export class DetailsPane {
    #root;
    #hash = null;
    #tab = "general";
    #timer = null;
    // Bumped on every change of torrent or tab: answers of older requests are dropped.
    #generation = 0;
    #buttons = new Map();
    #panels = new Map();
    #empty;

    #general = new Map();
    #generalError;

    #trackerRows = new Map();
    #trackerBody;
    #trackerUrls;
    #trackerError;

    #peerRid = 0;
    #peerRecords = new Map();
    #peerRows = new Map();
    #peerBody;
    #peerError;

    // The file list is a folder tree (a flat list of paths while filtered) and
    // windowed: #fileRecords holds every file, #fileEntries the rows of the
    // list (a file position or a folder node), #fileShown the positions of the
    // files that pass the filter; only the rows in view exist in the page.
    #fileRecords = [];
    #fileTree = null;
    #fileDepth = [];
    #fileBase = [];
    #fileCollapsed = new Set();
    #fileEntries = [];
    #fileShown = [];
    #fileVersion = 0;
    #fileChecked = new Set();
    #filePending = new Map();
    #filePool = [];
    #fileRowHeight = 0;
    #fileRenderQueued = false;
    #fileScroller;
    #fileBody;
    #fileTop;
    #fileBottom;
    #fileFilter;
    #fileSelectAll;
    #fileBulk;
    #fileNotice;
    #fileError;
    #lastChecked = null;

    constructor(root) {
        this.#root = root;
        root.classList.add("details-pane");
        root.replaceChildren();

        const tabBar = el("div", {className: "details-tabs", attrs: {role: "tablist"}});
        const labels = {general: T.general, trackers: T.trackers, peers: T.peers, files: T.files};
        for (const tab of TABS) {
            const button = el("button", {
                type: "button",
                dataset: {tab},
                attrs: {role: "tab", "aria-controls": `details-${tab}`},
                onclick: () => this.#selectTab(tab)
            }, labels[tab]);
            this.#buttons.set(tab, button);
            tabBar.append(button);
        }
        tabBar.addEventListener("keydown", (event) => {
            const step = {ArrowLeft: -1, ArrowRight: 1}[event.key];
            if (!step || (this.#hash === null))
                return;
            const tab = TABS[(TABS.indexOf(this.#tab) + step + TABS.length) % TABS.length];
            this.#selectTab(tab);
            this.#buttons.get(tab).focus();
            event.preventDefault();
        });

        this.#empty = el("p", {className: "details-empty"}, text("noSelection"));
        root.append(tabBar, this.#empty);
        for (const tab of TABS) {
            const panel = el("div", {id: `details-${tab}`, className: "details-panel", attrs: {role: "tabpanel"}});
            this.#panels.set(tab, panel);
            root.append(panel);
        }
        this.#buildGeneral(this.#panels.get("general"));
        this.#buildTrackers(this.#panels.get("trackers"));
        this.#buildPeers(this.#panels.get("peers"));
        this.#buildFiles(this.#panels.get("files"));

        document.addEventListener("visibilitychange", () => {
            if (document.hidden)
                this.#stop();
            else
                this.#restart();
        });
        this.#updateVisibility();
    }

    show(hash) {
        const next = hash || null;
        if (next === this.#hash)
            return;
        this.#hash = next;
        this.#clearData();
        this.#updateVisibility();
        this.#restart();
    }

    #selectTab(tab) {
        if (tab === this.#tab)
            return;
        this.#tab = tab;
        this.#updateVisibility();
        this.#restart();
    }

    #updateVisibility() {
        const shown = this.#hash !== null;
        this.#empty.hidden = shown;
        for (const [tab, button] of this.#buttons) {
            const current = (tab === this.#tab);
            button.classList.toggle("current", current);
            button.setAttribute("aria-selected", String(current));
            button.disabled = !shown;
            this.#panels.get(tab).hidden = !(shown && current);
        }
    }

    // Polling: one request chain for the visible tab, the next request two
    // seconds after the previous answer so that slow answers never pile up.
    #stop() {
        ++this.#generation;
        clearTimeout(this.#timer);
        this.#timer = null;
    }

    #restart() {
        this.#stop();
        if ((this.#hash !== null) && !document.hidden)
            this.#poll(this.#generation);
    }

    async #poll(generation) {
        this.#timer = null;
        const hash = this.#hash;
        const isCurrent = () => (generation === this.#generation) && (hash === this.#hash);
        try {
            switch (this.#tab) {
            case "general": await this.#loadGeneral(hash, isCurrent); break;
            case "trackers": await this.#loadTrackers(hash, isCurrent); break;
            case "peers": await this.#loadPeers(hash, isCurrent); break;
            case "files": await this.#loadFiles(hash, isCurrent); break;
            }
            if (isCurrent())
                this.#showError(null);
        }
        catch (error) {
            if (isCurrent())
                this.#showError(error);
        }
        if (isCurrent() && !document.hidden)
            this.#timer = setTimeout(() => this.#poll(generation), POLL_INTERVAL);
    }

    #showError(error) {
        const node = {general: this.#generalError, trackers: this.#trackerError, peers: this.#peerError,
            files: this.#fileError}[this.#tab];
        setText(node, error ? errorText(error) : "");
        node.classList.toggle("lost", error instanceof ConnectionLost);
        node.hidden = !error;
    }

    #clearData() {
        for (const cell of this.#general.values())
            setText(cell, "");
        this.#trackerRows.clear();
        this.#trackerBody.replaceChildren();
        this.#trackerUrls.value = "";
        this.#peerRid = 0;
        this.#peerRecords.clear();
        this.#peerRows.clear();
        this.#peerBody.replaceChildren();
        this.#fileRecords = [];
        this.#fileTree = null;
        this.#fileCollapsed.clear();
        this.#fileEntries = [];
        this.#fileShown = [];
        this.#fileChecked.clear();
        this.#filePending.clear();
        this.#fileFilter.value = "";
        this.#fileSelectAll.checked = false;
        this.#fileNotice.hidden = true;
        this.#lastChecked = null;
        this.#fileScroller.scrollTop = 0;
        this.#renderFiles();
        for (const node of [this.#generalError, this.#trackerError, this.#peerError, this.#fileError]) {
            node.textContent = "";
            node.hidden = true;
        }
    }

    // General --------------------------------------------------------------

    #buildGeneral(panel) {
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
            panel.append(el("section", {className: "details-group"}, el("h3", null, title), list));
        }
    }

    async #loadGeneral(hash, isCurrent) {
        const [p, records] = await Promise.all([
            getJson("torrents/properties", {hash}),
            getJson("torrents/info", {hashes: hash})
        ]);
        if (!isCurrent())
            return;
        const info = records[0] ?? {};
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
            dl_speed: fill(T.average, formatSpeed(p.dl_speed), formatSpeed(Math.max(p.dl_speed_avg, 0))),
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

    // Trackers -------------------------------------------------------------

    #buildTrackers(panel) {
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
        panel.append(this.#trackerError,
            el("div", {className: "details-scroll"}, table),
            el("div", {className: "details-actions"}, this.#trackerUrls,
                el("div", {className: "details-buttons"}, addButton, removeButton)));
    }

    async #loadTrackers(hash, isCurrent) {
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

    async #addTrackers() {
        const hash = this.#hash;
        const urls = this.#trackerUrls.value.trim();
        if (!hash || !urls)
            return;
        try {
            await post("torrents/addTrackers", {hash, urls});
            if (hash === this.#hash)
                this.#trackerUrls.value = "";
        }
        catch (error) {
            if (hash === this.#hash)
                this.#showError(error);
            return;
        }
        if (hash === this.#hash && this.#tab === "trackers")
            this.#restart();
    }

    async #removeTrackers() {
        const hash = this.#hash;
        const urls = [...this.#trackerRows].filter(([, row]) => row.check?.checked).map(([url]) => url);
        if (!hash || (urls.length === 0))
            return;
        try {
            // Each URL is sent percent-encoded: the server decodes it, so a
            // "|" or "%" inside one cannot split or change it.
            await post("torrents/removeTrackers", {hash, urls: urls.map(encodeURIComponent).join("|")});
        }
        catch (error) {
            if (hash === this.#hash)
                this.#showError(error);
            return;
        }
        if (hash === this.#hash && this.#tab === "trackers")
            this.#restart();
    }

    // Peers ----------------------------------------------------------------

    #buildPeers(panel) {
        this.#peerError = el("p", {className: "details-error", hidden: true, attrs: {role: "alert"}});
        this.#peerBody = el("tbody");
        const table = el("table", {className: "details-table peers-table"},
            el("thead", null, headerRow([T.peerAddress, T.client, T.connection, T.progress, T.downSpeed,
                T.upSpeedColumn, T.peerDownloaded, T.peerUploaded, T.flags, T.country])),
            this.#peerBody);
        panel.append(this.#peerError, el("div", {className: "details-scroll"}, table));
    }

    async #loadPeers(hash, isCurrent) {
        const answer = await getJson("sync/torrentPeers", {hash, rid: this.#peerRid});
        if (!isCurrent())
            return;
        if (answer.full_update) {
            this.#peerRecords.clear();
            for (const row of this.#peerRows.values())
                row.tr.remove();
            this.#peerRows.clear();
        }
        for (const key of answer.peers_removed ?? []) {
            this.#peerRecords.delete(key);
            this.#peerRows.get(key)?.tr.remove();
            this.#peerRows.delete(key);
        }
        const fragment = document.createDocumentFragment();
        for (const [key, changes] of Object.entries(answer.peers ?? {})) {
            const record = Object.assign(this.#peerRecords.get(key) ?? {}, changes);
            this.#peerRecords.set(key, record);
            let row = this.#peerRows.get(key);
            if (!row) {
                row = this.#makePeerRow(key);
                this.#peerRows.set(key, row);
                fragment.append(row.tr);
            }
            this.#updatePeerRow(row, record);
        }
        this.#peerBody.append(fragment);
        this.#peerRid = answer.rid ?? 0;
        if ("show_flags" in answer)
            this.#peerBody.parentElement.classList.toggle("no-country", !answer.show_flags);
    }

    #makePeerRow(key) {
        const cells = Array.from({length: 10}, () => el("td"));
        setText(cells[0], key);
        for (const i of [3, 4, 5, 6, 7])
            cells[i].className = "num";
        return {tr: el("tr", {dataset: {peer: key}}, cells), cells};
    }

    #updatePeerRow(row, peer) {
        const c = row.cells;
        setText(c[1], peer.client);
        if (c[1].title !== String(peer.peer_id_client ?? ""))
            c[1].title = String(peer.peer_id_client ?? "");
        setText(c[2], peer.connection);
        setText(c[3], formatPercent(peer.progress));
        setText(c[4], formatSpeed(peer.dl_speed));
        setText(c[5], formatSpeed(peer.up_speed));
        setText(c[6], formatSize(peer.downloaded));
        setText(c[7], formatSize(peer.uploaded));
        setText(c[8], peer.flags);
        if (c[8].title !== String(peer.flags_desc ?? ""))
            c[8].title = String(peer.flags_desc ?? "");
        setText(c[9], peer.country);
    }

    // Files ----------------------------------------------------------------

    #buildFiles(panel) {
        this.#fileError = el("p", {className: "details-error", hidden: true, attrs: {role: "alert"}});
        this.#fileNotice = el("p", {className: "details-notice", hidden: true}, T.noMetadata);
        this.#fileFilter = el("input", {type: "search", className: "files-filter", placeholder: T.filterFiles,
            attrs: {"aria-label": T.filterFiles}});
        let filterTimer = null;
        this.#fileFilter.addEventListener("input", () => {
            clearTimeout(filterTimer);
            filterTimer = setTimeout(() => {
                this.#filterFiles();
                this.#fileScroller.scrollTop = 0;
                this.#renderFiles();
            }, 150);
        });
        this.#fileBulk = priorityOptions(el("select", {className: "files-bulk-priority",
            attrs: {"aria-label": T.bulkPriority}}, el("option", {value: "", disabled: true}, T.bulkPriority)));
        this.#fileBulk.value = "";
        this.#fileBulk.addEventListener("change", () => {
            const priority = this.#fileBulk.value;
            this.#fileBulk.value = "";
            if (priority !== "")
                this.#setPriority(this.#checkedFiles(), Number(priority));
        });
        this.#fileSelectAll = el("input", {type: "checkbox", className: "files-select-all",
            title: T.selectAll, attrs: {"aria-label": T.selectAll}});
        this.#fileSelectAll.addEventListener("change", () => {
            const checked = this.#fileSelectAll.checked;
            for (const position of this.#fileShown) {
                if (checked)
                    this.#fileChecked.add(position);
                else
                    this.#fileChecked.delete(position);
            }
            this.#renderFiles();
        });

        const spacer = () => el("tr", {className: "spacer", hidden: true, attrs: {"aria-hidden": "true"}},
            el("td", {colSpan: 6}));
        this.#fileTop = spacer();
        this.#fileBottom = spacer();
        this.#fileBody = el("tbody", null, this.#fileTop, this.#fileBottom);
        // One listener for all rows, whichever files they show at the moment.
        this.#fileBody.addEventListener("change", (event) => this.#onFileChange(event));
        this.#fileBody.addEventListener("click", (event) => this.#onFileClick(event));
        const head = el("thead", null, headerRow([this.#fileSelectAll, T.fileName, T.fileSize, T.fileProgress,
            T.filePriority, T.availability]));
        this.#fileScroller = el("div", {className: "details-scroll"},
            el("table", {className: "details-table files-table"}, head, this.#fileBody));
        // Any scrolling element may move the list: the pane, the page, a dialog.
        document.addEventListener("scroll", () => this.#queueFileRender(), {capture: true, passive: true});
        window.addEventListener("resize", () => this.#queueFileRender());
        new ResizeObserver(() => this.#queueFileRender()).observe(this.#fileScroller);
        panel.append(this.#fileError,
            el("div", {className: "details-toolbar"}, this.#fileFilter, this.#fileBulk),
            this.#fileNotice,
            this.#fileScroller);
    }

    async #loadFiles(hash, isCurrent) {
        const records = await getJson("torrents/files", {hash});
        if (!isCurrent())
            return;
        this.#fileNotice.hidden = (records.length > 0);
        const previous = this.#fileRecords;
        this.#fileRecords = records;
        ++this.#fileVersion;
        const renamed = (records.length !== previous.length)
            || records.some((record, i) => record.name !== previous[i].name);
        if (renamed) {
            for (const position of [...this.#fileChecked]) {
                if (position >= records.length)
                    this.#fileChecked.delete(position);
            }
            this.#buildFileTree();
            this.#filterFiles();
        }
        this.#renderFiles();
    }

    #buildFileTree() {
        // Children keep the torrent's own order (a folder stands where its
        // first file does), so the rows follow the file indexes.
        const folder = (name, path, depth) => ({name, path, depth, folders: new Map(), children: [], positions: [],
            version: -1, size: 0, progress: 0, priority: 0});
        const root = folder("", "", -1);
        const records = this.#fileRecords;
        this.#fileDepth = new Array(records.length);
        this.#fileBase = new Array(records.length);
        for (let position = 0; position < records.length; ++position) {
            const steps = String(records[position].name ?? "").split("/");
            let node = root;
            for (const step of steps.slice(0, -1)) {
                let child = node.folders.get(step);
                if (!child) {
                    child = folder(step, `${node.path}${step}/`, node.depth + 1);
                    node.folders.set(step, child);
                    node.children.push(child);
                }
                node = child;
            }
            node.children.push(position);
            this.#fileDepth[position] = node.depth + 1;
            this.#fileBase[position] = steps[steps.length - 1];
        }
        const collect = (node) => {
            for (const child of node.children) {
                if (typeof child === "number")
                    node.positions.push(child);
                else {
                    for (const position of collect(child))
                        node.positions.push(position);
                }
            }
            return node.positions;
        };
        collect(root);
        this.#fileTree = root;
    }

    // The rows of the list: the tree with its open folders, or while a filter
    // is typed the matching files alone with their whole paths.
    #filterFiles() {
        const filter = this.#fileFilter.value.trim().toLowerCase();
        const records = this.#fileRecords;
        const entries = [];
        if (filter) {
            for (let i = 0; i < records.length; ++i) {
                if (String(records[i].name ?? "").toLowerCase().includes(filter))
                    entries.push(i);
            }
            this.#fileShown = entries.slice();
        }
        else if (this.#fileTree) {
            const walk = (node) => {
                for (const child of node.children) {
                    entries.push(child);
                    if ((typeof child !== "number") && !this.#fileCollapsed.has(child.path))
                        walk(child);
                }
            };
            walk(this.#fileTree);
            this.#fileShown = this.#fileTree.positions;
        }
        else {
            this.#fileShown = [];
        }
        this.#fileEntries = entries;
        this.#lastChecked = null;
    }

    #queueFileRender() {
        if (this.#fileRenderQueued || this.#panels.get("files").hidden)
            return;
        this.#fileRenderQueued = true;
        requestAnimationFrame(() => {
            this.#fileRenderQueued = false;
            try {
                this.#renderFiles();
            }
            catch (error) {
                console.error(error);
            }
        });
    }

    // Shows the rows around the scrolled-to place; a small list is shown whole.
    #renderFiles() {
        const entries = this.#fileEntries;
        const total = entries.length;
        const scroller = this.#fileScroller;
        if (!this.#fileRowHeight && this.#filePool.length && scroller.clientHeight)
            this.#fileRowHeight = this.#filePool[0].tr.getBoundingClientRect().height;
        const rowHeight = this.#fileRowHeight || 26;
        let start = 0;
        let count = total;
        if (total > MIN_FILE_ROWS) {
            // What is in view is measured against the window too, so the list
            // stays windowed whether the pane or the page itself scrolls.
            const frame = scroller.getBoundingClientRect();
            const viewTop = Math.max(frame.top, 0);
            const viewBottom = Math.min(frame.bottom, window.innerHeight);
            const bodyTop = this.#fileBody.getBoundingClientRect().top;
            const first = Math.max(0, Math.floor((viewTop - bodyTop) / rowHeight));
            const visible = Math.max(0, Math.ceil((viewBottom - viewTop) / rowHeight));
            count = Math.min(total, Math.max(MIN_FILE_ROWS, visible + (2 * FILE_OVERSCAN)));
            start = Math.min(Math.max(0, first - FILE_OVERSCAN), total - count);
        }

        const pool = this.#filePool;
        while (pool.length < count) {
            const row = this.#makeFileRow();
            this.#fileBody.insertBefore(row.tr, this.#fileBottom);
            pool.push(row);
        }
        while (pool.length > count)
            pool.pop().tr.remove();
        const flat = (this.#fileFilter.value.trim() !== "");
        for (let i = 0; i < count; ++i) {
            const entry = entries[start + i];
            if (typeof entry === "number")
                this.#showFileRow(pool[i], entry, flat);
            else
                this.#showFolderRow(pool[i], entry);
        }

        const setSpacer = (row, rows) => {
            row.hidden = (rows === 0);
            const height = `${rows * rowHeight}px`;
            if (row.firstChild.style.height !== height)
                row.firstChild.style.height = height;
        };
        setSpacer(this.#fileTop, start);
        setSpacer(this.#fileBottom, total - start - count);

        const shown = this.#fileShown;
        const checkedShown = (this.#fileChecked.size === 0) ? 0
            : shown.reduce((sum, position) => sum + (this.#fileChecked.has(position) ? 1 : 0), 0);
        this.#fileSelectAll.checked = (shown.length > 0) && (checkedShown === shown.length);
        this.#fileSelectAll.indeterminate = (checkedShown > 0) && (checkedShown < shown.length);
    }

    #makeFileRow() {
        const check = el("input", {type: "checkbox"});
        const toggle = el("button", {type: "button", className: "folder-toggle", title: T.expand,
            attrs: {"aria-label": T.expand}});
        const label = el("span", {className: "label"});
        const name = el("td", {className: "name"}, toggle, label);
        const size = el("td", {className: "num"});
        const bar = el("div", {className: "bar-fill"});
        const percent = el("span", {className: "bar-text"});
        const progress = el("td", {className: "progress"}, el("div", {className: "bar"}, bar, percent));
        const select = priorityOptions(el("select"));
        const availability = el("td", {className: "num"});
        const tr = el("tr", null,
            el("td", {className: "check"}, check), name, size, progress, el("td", null, select), availability);
        return {tr, check, toggle, label, name, size, bar, percent, select, availability, entry: null, kind: ""};
    }

    // Turns a pooled row into a file row or a folder row.
    #setRowKind(row, kind) {
        if (row.kind === kind)
            return;
        row.kind = kind;
        const isFile = (kind !== "folder");
        row.tr.className = isFile ? "file-row" : "folder-row";
        row.check.className = isFile ? "file-check" : "folder-check";
        row.select.className = isFile ? "file-priority" : "folder-priority";
        row.toggle.hidden = isFile;
        if (isFile) {
            delete row.tr.dataset.folder;
            // "Mixed" belongs to folders only.
            for (const option of [...row.select.options]) {
                if (option.value === String(MIXED))
                    option.remove();
            }
        }
        else {
            delete row.tr.dataset.index;
            delete row.tr.dataset.position;
        }
    }

    #setRowName(row, label, title, depth) {
        if (row.label.textContent !== label)
            row.label.textContent = label;
        if (row.name.title !== title) {
            row.name.title = title;
            row.check.setAttribute("aria-label", title);
        }
        const indent = `${0.3 + (Math.max(depth, 0) * 1.2)}em`;
        if (row.name.style.paddingLeft !== indent)
            row.name.style.paddingLeft = indent;
    }

    #setRowProgress(row, fraction) {
        const percent = formatPercent(fraction);
        if (row.percent.textContent !== percent) {
            row.percent.textContent = percent;
            row.bar.style.width = percent;
        }
    }

    #priorityOf(position) {
        return this.#filePending.get(position) ?? this.#fileRecords[position].priority;
    }

    #showFileRow(row, position, flat) {
        const file = this.#fileRecords[position];
        this.#setRowKind(row, "file");
        const moved = (row.entry !== position);
        if (moved) {
            row.entry = position;
            row.tr.dataset.index = String(file.index ?? position);
            row.tr.dataset.position = String(position);
        }
        const path = String(file.name ?? "");
        this.#setRowName(row, flat ? path : this.#fileBase[position], path, flat ? 0 : this.#fileDepth[position]);
        setText(row.size, formatSize(file.size));
        this.#setRowProgress(row, file.progress);
        setText(row.availability, (file.availability < 0) ? T.notAvailable : Number(file.availability).toFixed(3));
        const checked = this.#fileChecked.has(position);
        if (row.check.checked !== checked)
            row.check.checked = checked;
        row.check.indeterminate = false;
        // A choice still being sent wins over the last answer, and a select the
        // user is working with is left alone.
        const priority = this.#priorityOf(position);
        if (moved || (document.activeElement !== row.select))
            showPriority(row.select, priority);
        row.tr.classList.toggle("ignored", priority === 0);
    }

    #showFolderRow(row, folder) {
        this.#setRowKind(row, "folder");
        const moved = (row.entry !== folder);
        if (moved) {
            row.entry = folder;
            row.tr.dataset.folder = folder.path;
        }
        // Totals are worked out once per answer, not on every scrolled frame.
        if (folder.version !== this.#fileVersion) {
            folder.version = this.#fileVersion;
            let size = 0;
            let done = 0;
            let priority = null;
            for (const position of folder.positions) {
                const file = this.#fileRecords[position];
                size += file.size;
                done += file.size * file.progress;
                const own = this.#priorityOf(position);
                priority = ((priority === null) || (priority === own)) ? own : MIXED;
            }
            folder.size = size;
            folder.progress = (size > 0) ? (done / size) : 1;
            folder.priority = priority ?? MIXED;
        }
        const collapsed = this.#fileCollapsed.has(folder.path);
        setText(row.toggle, collapsed ? "▸" : "▾");
        row.toggle.setAttribute("aria-expanded", String(!collapsed));
        this.#setRowName(row, folder.name, folder.path, folder.depth);
        setText(row.size, formatSize(folder.size));
        this.#setRowProgress(row, folder.progress);
        setText(row.availability, "");
        const checked = folder.positions.filter((position) => this.#fileChecked.has(position)).length;
        row.check.checked = (checked > 0) && (checked === folder.positions.length);
        row.check.indeterminate = (checked > 0) && (checked < folder.positions.length);
        if (moved || (document.activeElement !== row.select))
            showPriority(row.select, folder.priority);
        row.tr.classList.toggle("ignored", folder.priority === 0);
    }

    #folderOf(tr) {
        let node = this.#fileTree;
        for (const step of tr.dataset.folder.split("/").slice(0, -1))
            node = node?.folders.get(step);
        return node;
    }

    #onFileChange(event) {
        const target = event.target;
        const tr = target.closest("tr");
        if (!tr)
            return;
        if (tr.dataset.folder !== undefined) {
            const folder = this.#folderOf(tr);
            if (!folder)
                return;
            if (target.classList.contains("folder-check")) {
                for (const position of folder.positions) {
                    if (target.checked)
                        this.#fileChecked.add(position);
                    else
                        this.#fileChecked.delete(position);
                }
                this.#renderFiles();
            }
            else if (target.classList.contains("folder-priority") && (target.value !== String(MIXED))) {
                this.#setPriority(folder.positions, Number(target.value));
            }
            return;
        }
        if (tr.dataset.position === undefined)
            return;
        const position = Number(tr.dataset.position);
        if (target.classList.contains("file-check")) {
            if (target.checked)
                this.#fileChecked.add(position);
            else
                this.#fileChecked.delete(position);
            this.#renderFiles();
        }
        else if (target.classList.contains("file-priority")) {
            // A change on a checked row applies to every checked row.
            const positions = this.#fileChecked.has(position) ? this.#checkedFiles() : [position];
            this.#setPriority(positions, Number(target.value));
        }
    }

    #onFileClick(event) {
        const target = event.target;
        const tr = target.closest("tr");
        if (!tr)
            return;
        if (target.classList.contains("folder-toggle")) {
            const path = tr.dataset.folder;
            if (this.#fileCollapsed.has(path))
                this.#fileCollapsed.delete(path);
            else
                this.#fileCollapsed.add(path);
            this.#filterFiles();
            this.#renderFiles();
            return;
        }
        if (!target.classList.contains("file-check"))
            return;
        // Shift-click checks or unchecks the files listed between this row and
        // the one clicked last.
        const position = Number(tr.dataset.position);
        const entries = this.#fileEntries;
        const at = entries.indexOf(position);
        const last = (this.#lastChecked === null) ? -1 : entries.indexOf(this.#lastChecked);
        if (event.shiftKey && (last >= 0) && (at >= 0)) {
            for (let i = Math.min(at, last); i <= Math.max(at, last); ++i) {
                if (typeof entries[i] !== "number")
                    continue;
                if (target.checked)
                    this.#fileChecked.add(entries[i]);
                else
                    this.#fileChecked.delete(entries[i]);
            }
            this.#renderFiles();
        }
        this.#lastChecked = position;
    }

    #checkedFiles() {
        return this.#fileShown.filter((position) => this.#fileChecked.has(position));
    }

    async #setPriority(positions, priority) {
        const hash = this.#hash;
        if (!hash || (positions.length === 0))
            return;
        const ids = positions.map((position) => this.#fileRecords[position]?.index ?? position);
        for (const position of positions)
            this.#filePending.set(position, priority);
        ++this.#fileVersion;
        this.#renderFiles();
        try {
            await post("torrents/filePrio", {hash, id: ids.join("|"), priority});
            if (hash === this.#hash) {
                // Shown as chosen until the next answer confirms it.
                for (const position of positions) {
                    if (this.#fileRecords[position])
                        this.#fileRecords[position].priority = priority;
                }
                this.#showError(null);
            }
        }
        catch (error) {
            if (hash === this.#hash)
                this.#showError(error);
        }
        if (hash !== this.#hash)
            return;
        for (const position of positions) {
            if (this.#filePending.get(position) === priority)
                this.#filePending.delete(position);
        }
        ++this.#fileVersion;
        this.#renderFiles();
        if (this.#tab === "files")
            this.#restart();
    }
}

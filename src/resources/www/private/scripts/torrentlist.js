// The torrent table. Only the rows in view exist in the document (a spacer
// row above and below stands in for the others), each row remembers what it
// shows, and an update touches only the cells whose text changed, so the list
// stays smooth with thousands of torrents.
"use strict";

import {el, text, tr} from "./dom.js?v=${CACHEID}";

const EMPTY = Object.freeze({
    none: tr(String.raw`ZDX_TR(No torrents yet.)ZDX_TR[CONTEXT=TransferListWidget]`),
    add: tr(String.raw`ZDX_TR(Add a torrent…)ZDX_TR[CONTEXT=TransferListWidget]`),
    drop: tr(String.raw`ZDX_TR(or drop .torrent files or magnet links anywhere on this page.)ZDX_TR[CONTEXT=TransferListWidget]`),
});
import {COMPLETED, UNDECIDED, stoppedFlags} from "./filters.js?v=${CACHEID}";
import {formatDate, formatDuration, formatPercent, formatRatio, formatSize, formatSpeed} from "./format.js?v=${CACHEID}";

const COLUMNS = ["name", "size", "progress", "state", "dlspeed", "upspeed", "eta", "ratio", "category", "tags", "added_on"];
const NUMERIC = new Set(["size", "dlspeed", "upspeed", "eta", "ratio"]);
// Rows drawn beyond the visible ones, so a small scroll needs no redraw.
const OVERSCAN = 10;

const STOPPED_STATES = new Set(["stoppedDL", "stoppedUP"]);
// How long an action's pending mark may stand without an answer that shows
// its outcome (a torrent whose state the action does not change, a lost
// server): the row then reads what the server last said.
const PENDING_MS = 15000;
// What each pending action waits for, and the torrents it applies to.
const PENDING = {
    stop: {
        label: "stopping",
        applies: (state) => !STOPPED_STATES.has(state) && !UNDECIDED.has(state),
        done: (state) => STOPPED_STATES.has(state),
    },
    start: {label: "starting", applies: (state) => STOPPED_STATES.has(state), done: (state) => !STOPPED_STATES.has(state)},
};

// The display text of one cell.
function cellText(column, torrent, pending) {
    switch (column) {
    case "size":
        return formatSize(torrent.size);
    case "progress":
        return formatPercent(torrent.progress);
    case "state":
        return pending ? text(PENDING[pending.action].label) : text(`state.${torrent.state}`);
    case "dlspeed":
        // The engine's download rate is an average that runs on for half a
        // minute after the last piece came: a finished torrent downloads
        // nothing, as the status bar's session rate says.
        return ((torrent.dlspeed > 0) && !COMPLETED.has(torrent.state)) ? formatSpeed(torrent.dlspeed) : "";
    case "upspeed":
        return (torrent.upspeed > 0) ? formatSpeed(torrent.upspeed) : "";
    case "eta":
        return ((torrent.state === "downloading") || (torrent.state === "forcedDL")) ? formatDuration(torrent.eta) : "";
    case "ratio":
        return formatRatio(torrent.ratio);
    case "added_on":
        return formatDate(torrent.added_on);
    default:
        return String(torrent[column] ?? "");
    }
}

// One collator for every comparison: far faster than localeCompare with options.
const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: "base"});

function compareValues(a, b) {
    if (typeof a === "string" || typeof b === "string")
        return collator.compare(String(a ?? ""), String(b ?? ""));
    return (a ?? 0) - (b ?? 0);
}

export class TorrentList extends EventTarget {
    constructor(scroller, tbody, headerRow) {
        super();
        this.scroller = scroller;
        this.tbody = tbody;
        this.headerRow = headerRow;
        this.torrents = new Map();      // hash -> record as the server sent it
        this.view = [];                 // hashes shown, filtered and sorted
        this.selected = new Set();
        this.pending = new Map();       // hash -> {action, until}: an action sent, its outcome not yet shown
        this.anchor = null;             // where a Shift-click range starts
        this.focused = null;
        this.filter = () => true;
        this.sortColumn = localStorage.getItem("zendrix.sort") || "added_on";
        this.sortReverse = localStorage.getItem("zendrix.sortReverse") === "true";
        this.rows = new Map();          // hash -> row element in the document
        this.rowHeight = 28;
        this.topSpacer = el("tr", {className: "spacer"}, el("td", {colSpan: COLUMNS.length}));
        this.bottomSpacer = el("tr", {className: "spacer"}, el("td", {colSpan: COLUMNS.length}));
        this.emptyRow = el("tr", {className: "spacer"}, el("td", {colSpan: COLUMNS.length, id: "empty-list"}));
        this.tbody.replaceChildren(this.topSpacer, this.bottomSpacer);
        this.drawPending = false;
        // Until the first answer an empty list says nothing.
        this.loaded = false;
        this.viewDirty = true;

        this.scroller.addEventListener("scroll", () => this.scheduleDraw());
        new ResizeObserver(() => this.scheduleDraw()).observe(this.scroller);
        this.headerRow.addEventListener("click", (event) => {
            const th = event.target.closest("th[data-col]");
            if (th)
                this.sortBy(th.dataset.col);
        });
        this.tbody.addEventListener("mousedown", (event) => this.onPointer(event));
        this.tbody.addEventListener("contextmenu", (event) => {
            const row = event.target.closest("tr[data-hash]");
            if (!row)
                return;
            event.preventDefault();
            if (!this.selected.has(row.dataset.hash))
                this.select([row.dataset.hash], row.dataset.hash);
            this.dispatchEvent(new CustomEvent("menu", {detail: {x: event.clientX, y: event.clientY}}));
        });
        this.tbody.addEventListener("dblclick", (event) => {
            if (event.target.closest("tr[data-hash]"))
                this.dispatchEvent(new Event("activate"));
        });
        this.showSortMark();
    }

    // Applies one sync answer's torrent part: full replaces, partial merges.
    update(changes, removed, full) {
        this.loaded = true;
        if (full)
            this.torrents.clear();
        let orderChanged = full || (removed?.length > 0);
        // Torrents changed into or within a state that hides whether they are
        // stopped; a flag learned for a state left is dropped.
        if (full)
            stoppedFlags.clear();
        this.undecided = [];
        for (const [hash, fields] of Object.entries(changes ?? {})) {
            let known = this.torrents.get(hash);
            if (known)
                Object.assign(known, fields);
            else {
                known = {hash, ...fields};
                this.torrents.set(hash, known);
                orderChanged = true;
            }
            if (UNDECIDED.has(known.state))
                this.undecided.push(hash);
            else if (stoppedFlags.size > 0)
                stoppedFlags.delete(hash);
            // A change of anything but speeds and progress may move the row
            // or change whether it passes the filter.
            if (!orderChanged)
                orderChanged = Object.keys(fields).some((key) => key === this.sortColumn || this.filterKeys.has(key));
        }
        for (const hash of removed ?? []) {
            this.torrents.delete(hash);
            this.selected.delete(hash);
            this.pending.delete(hash);
            stoppedFlags.delete(hash);
        }
        const changed = new Set(Object.keys(changes ?? {}));
        this.settlePending(changed);
        if (orderChanged)
            this.viewDirty = true;
        this.changed = changed;
        this.draw(full);
        if (removed?.length)
            this.dispatchEvent(new Event("selectionchange"));
    }

    // What the list shows while it holds no torrent: a button that asks for
    // the add dialog (an "add" event) and the drop hint.
    emptyHint() {
        return el("div", {className: "empty-hint"},
            el("p", null, EMPTY.none),
            el("button", {type: "button", id: "empty-add", onclick: () => this.dispatchEvent(new Event("add"))},
                EMPTY.add),
            el("p", null, EMPTY.drop));
    }

    // Marks the torrents an action was just sent for, so their rows read
    // "Stopping…" or "Starting…" until an answer shows the outcome; torrents
    // the action leaves as they are get no mark. A newer action wins over an
    // older one's mark: Start right after Stop must not read "Stopping…".
    markPending(hashes, action) {
        const until = performance.now() + PENDING_MS;
        const marked = [];
        const redraw = [];
        for (const hash of hashes) {
            const torrent = this.torrents.get(hash);
            if (!torrent)
                continue;
            if (PENDING[action].applies(torrent.state)) {
                this.pending.set(hash, {action, until});
                marked.push(hash);
                redraw.push(hash);
            }
            else if (this.pending.delete(hash))
                redraw.push(hash);
        }
        this.redrawRows(redraw);
        return marked;
    }

    // Drops the marks of an action that failed.
    clearPending(hashes) {
        const cleared = hashes.filter((hash) => this.pending.delete(hash));
        this.redrawRows(cleared);
    }

    // Drops the marks whose outcome the server now shows, and the expired
    // ones; a row whose mark went is redrawn with the rest of the changed.
    settlePending(changed) {
        const now = performance.now();
        for (const [hash, mark] of this.pending) {
            const torrent = this.torrents.get(hash);
            if (!torrent || (now > mark.until) || PENDING[mark.action].done(torrent.state)) {
                this.pending.delete(hash);
                changed.add(hash);
            }
        }
    }

    redrawRows(hashes) {
        for (const hash of hashes) {
            const row = this.rows.get(hash);
            if (row)
                this.fillRow(row, this.torrents.get(hash));
        }
    }

    // What the filter reads: changes of these keys re-run it.
    filterKeys = new Set(["state", "category", "tags", "name"]);

    setFilter(predicate, keys) {
        this.filter = predicate;
        this.filterKeys = new Set(keys);
        this.viewDirty = true;
        this.draw(true);
    }

    sortBy(column) {
        if (this.sortColumn === column)
            this.sortReverse = !this.sortReverse;
        else {
            this.sortColumn = column;
            this.sortReverse = false;
        }
        localStorage.setItem("zendrix.sort", this.sortColumn);
        localStorage.setItem("zendrix.sortReverse", String(this.sortReverse));
        this.showSortMark();
        this.viewDirty = true;
        this.draw(true);
    }

    showSortMark() {
        for (const th of this.headerRow.querySelectorAll("th[data-col]")) {
            th.classList.toggle("sorted-asc", (th.dataset.col === this.sortColumn) && !this.sortReverse);
            th.classList.toggle("sorted-desc", (th.dataset.col === this.sortColumn) && this.sortReverse);
        }
    }

    rebuildView() {
        const column = this.sortColumn;
        const direction = this.sortReverse ? -1 : 1;
        const list = [];
        for (const torrent of this.torrents.values()) {
            if (this.filter(torrent))
                list.push(torrent);
        }
        list.sort((a, b) => (direction * compareValues(a[column], b[column]))
            || collator.compare(a.name ?? "", b.name ?? "") || (a.hash < b.hash ? -1 : 1));
        this.view = list.map((torrent) => torrent.hash);
        this.viewIndex = new Map(this.view.map((hash, index) => [hash, index]));
        this.viewDirty = false;
    }

    scheduleDraw() {
        if (this.drawPending)
            return;
        this.drawPending = true;
        requestAnimationFrame(() => {
            this.drawPending = false;
            this.draw(false);
        });
    }

    // Draws the rows in view; with all=false only the rows of changed
    // torrents get their cells compared.
    draw(all = true) {
        if (this.viewDirty)
            this.rebuildView();
        const firstRow = this.rows.values().next().value;
        if (firstRow && firstRow.offsetHeight > 0)
            this.rowHeight = firstRow.offsetHeight;
        const header = this.headerRow.offsetHeight;
        const visibleCount = Math.ceil(this.scroller.clientHeight / this.rowHeight) + 1;
        const first = Math.max(0, Math.floor(Math.max(0, this.scroller.scrollTop - header) / this.rowHeight) - OVERSCAN);
        const last = Math.min(this.view.length, first + visibleCount + (2 * OVERSCAN));

        const wanted = this.view.slice(first, last);
        const wantedSet = new Set(wanted);
        // Rows leaving the view are kept for the ones entering it: reusing
        // them is cheaper than building new ones while scrolling.
        const spare = [];
        for (const [hash, row] of this.rows) {
            if (!wantedSet.has(hash)) {
                row.remove();
                this.rows.delete(hash);
                spare.push(row);
            }
        }
        // Put the rows in order, creating the missing ones; rows already in
        // place are not moved.
        let previous = this.topSpacer;
        for (const hash of wanted) {
            let row = this.rows.get(hash);
            const created = !row;
            if (created) {
                row = spare.pop() ?? this.createRow();
                row.dataset.hash = hash;
                this.rows.set(hash, row);
            }
            if (created || all || this.changed?.has(hash))
                this.fillRow(row, this.torrents.get(hash));
            if (previous.nextSibling !== row)
                previous.after(row);
            previous = row;
        }
        this.topSpacer.firstChild.style.height = `${first * this.rowHeight}px`;
        this.bottomSpacer.firstChild.style.height = `${(this.view.length - last) * this.rowHeight}px`;
        if (this.view.length === 0) {
            // No torrent at all: how to add one. Torrents all filtered out: ∅.
            const cell = this.emptyRow.firstChild;
            const state = (this.torrents.size > 0) ? "filtered" : this.loaded ? "none" : "loading";
            if (cell.dataset.state !== state) {
                cell.dataset.state = state;
                cell.replaceChildren((state === "filtered") ? "∅" : (state === "none") ? this.emptyHint() : "");
            }
            if (!this.emptyRow.isConnected)
                this.bottomSpacer.after(this.emptyRow);
        }
        else if (this.emptyRow.isConnected)
            this.emptyRow.remove();
        this.changed = null;
    }

    createRow() {
        const row = el("tr", {attrs: {role: "row"}});
        row.cells_ = {};
        row.shown_ = {};
        for (const column of COLUMNS) {
            const cell = el("td", {dataset: {col: column}, className: NUMERIC.has(column) ? "num" : ""});
            // Each cell keeps one text node whose data changes: a new node per
            // change would be a new box for the browser to build and lay out.
            if (column === "progress") {
                cell.fill_ = el("span", {className: "bar-fill"});
                cell.text_ = document.createTextNode("");
                cell.append(el("div", {className: "bar"}, cell.fill_, el("span", {className: "bar-text"}, cell.text_)));
            }
            else {
                cell.text_ = document.createTextNode("");
                cell.append(cell.text_);
            }
            row.cells_[column] = cell;
            row.append(cell);
        }
        return row;
    }

    fillRow(row, torrent) {
        if (!torrent)
            return;
        const selected = this.selected.has(torrent.hash);
        if (row.selected_ !== selected) {
            row.classList.toggle("selected", selected);
            row.setAttribute("aria-selected", String(selected));
            row.selected_ = selected;
        }
        const focused = (torrent.hash === this.focused);
        if (row.focused_ !== focused) {
            row.classList.toggle("focused", focused);
            row.focused_ = focused;
        }
        if (row.state_ !== torrent.state) {
            if (row.state_)
                row.classList.remove(`state-${row.state_}`);
            row.classList.add(`state-${torrent.state}`);
            row.state_ = torrent.state;
        }
        const pending = this.pending.get(torrent.hash);
        if (row.pending_ !== Boolean(pending)) {
            row.classList.toggle("pending", Boolean(pending));
            row.pending_ = Boolean(pending);
        }
        for (const column of COLUMNS) {
            const value = cellText(column, torrent, pending);
            if (row.shown_[column] === value)
                continue;
            row.shown_[column] = value;
            const cell = row.cells_[column];
            cell.text_.data = value;
            if (column === "progress")
                cell.fill_.style.width = `${Math.min(100, Math.max(0, (torrent.progress ?? 0) * 100))}%`;
            else if (column === "name")
                cell.title = value;
        }
    }

    onPointer(event) {
        const row = event.target.closest("tr[data-hash]");
        if (!row || (event.button === 2 && this.selected.has(row.dataset.hash)))
            return;
        const hash = row.dataset.hash;
        this.scroller.focus({preventScroll: true});
        if (event.shiftKey && this.anchor && this.viewIndex.has(this.anchor)) {
            const from = this.viewIndex.get(this.anchor);
            const to = this.viewIndex.get(hash);
            const range = this.view.slice(Math.min(from, to), Math.max(from, to) + 1);
            this.select((event.ctrlKey || event.metaKey) ? [...this.selected, ...range] : range, hash, false);
            return;
        }
        if (event.ctrlKey || event.metaKey) {
            const next = new Set(this.selected);
            if (next.has(hash))
                next.delete(hash);
            else
                next.add(hash);
            this.select(next, hash);
            return;
        }
        this.select([hash], hash);
    }

    select(hashes, focused = null, moveAnchor = true) {
        this.selected = new Set(hashes);
        this.focused = focused;
        if (moveAnchor)
            this.anchor = focused;
        for (const [hash, row] of this.rows)
            this.fillRow(row, this.torrents.get(hash));
        this.dispatchEvent(new Event("selectionchange"));
    }

    selectAll() {
        this.select(this.view, this.focused);
    }

    // Keyboard navigation: moves the focus by delta rows (Shift extends).
    moveFocus(delta, extend) {
        if (this.view.length === 0)
            return;
        const current = this.viewIndex.has(this.focused) ? this.viewIndex.get(this.focused) : -1;
        const index = Math.min(this.view.length - 1, Math.max(0, current + delta));
        const hash = this.view[index];
        if (extend && this.anchor && this.viewIndex.has(this.anchor)) {
            const from = this.viewIndex.get(this.anchor);
            this.select(this.view.slice(Math.min(from, index), Math.max(from, index) + 1), hash, false);
        }
        else
            this.select([hash], hash);
        this.scrollToIndex(index);
    }

    scrollToIndex(index) {
        const header = this.headerRow.offsetHeight;
        const top = header + (index * this.rowHeight);
        if (top - header < this.scroller.scrollTop)
            this.scroller.scrollTop = top - header;
        else if (top + this.rowHeight > this.scroller.scrollTop + this.scroller.clientHeight)
            this.scroller.scrollTop = top + this.rowHeight - this.scroller.clientHeight;
        this.scheduleDraw();
    }

    selectedHashes() {
        return [...this.selected].filter((hash) => this.torrents.has(hash));
    }

    selectedTorrents() {
        return this.selectedHashes().map((hash) => this.torrents.get(hash));
    }
}

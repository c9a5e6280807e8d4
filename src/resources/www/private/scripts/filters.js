// The side bar: filters by state, category and tag, with counts, and the
// predicate the torrent list applies.
"use strict";

import {el, text} from "./dom.js?v=${CACHEID}";
import {isMenuKey, nextItem} from "./keynav.js?v=${CACHEID}";

// The state groups the server's "filter" parameter of torrents/info uses,
// so that each count here matches the server's list of the same name.
const DOWNLOADING = new Set(["downloading", "forcedDL", "metaDL", "forcedMetaDL", "stalledDL", "checkingDL", "queuedDL",
    "stoppedDL"]);
const SEEDING = new Set(["uploading", "forcedUP", "stalledUP", "checkingUP", "queuedUP"]);
export const COMPLETED = new Set([...SEEDING, "stoppedUP"]);
const STOPPED = new Set(["stoppedDL", "stoppedUP"]);
const CHECKING = new Set(["checkingDL", "checkingUP", "checkingResumeData"]);
const ERRORED = new Set(["error", "missingFiles"]);
const STALLED = new Set(["stalledDL", "stalledUP"]);
const ACTIVE = new Set(["downloading", "forcedDL", "metaDL", "forcedMetaDL", "uploading", "forcedUP", "moving"]);
// States that win over the stopped ones: a torrent in them may be stopped
// or not, which its record does not say. The page asks the server and keeps
// the answer here, hash -> a small number: the state it was learned in
// (index in UNDECIDED_LIST) times 2, plus 1 when stopped.
const UNDECIDED_LIST = ["error", "missingFiles", "moving", "checkingResumeData"];
export const UNDECIDED = new Set(UNDECIDED_LIST);
export const stoppedFlags = new Map();
export const stoppedFlag = (state, stopped) => (UNDECIDED_LIST.indexOf(state) * 2) + (stopped ? 1 : 0);
export const learnedIn = (flag, state) => (flag >> 1) === UNDECIDED_LIST.indexOf(state);

// Stopped as the server counts it.
const isStopped = (t) => STOPPED.has(t.state) || (UNDECIDED.has(t.state) && ((stoppedFlags.get(t.hash) & 1) === 1));
const isActive = (t) => ACTIVE.has(t.state) || ((t.state === "stalledDL") && ((t.upspeed ?? 0) > 0));

export const STATE_FILTERS = {
    all: () => true,
    downloading: (t) => DOWNLOADING.has(t.state),
    seeding: (t) => SEEDING.has(t.state),
    completed: (t) => COMPLETED.has(t.state),
    running: (t) => !isStopped(t),
    stopped: (t) => isStopped(t),
    active: isActive,
    inactive: (t) => !isActive(t),
    stalled: (t) => STALLED.has(t.state),
    checking: (t) => CHECKING.has(t.state),
    moving: (t) => t.state === "moving",
    errored: (t) => ERRORED.has(t.state),
};

// The keys each state filter reads, besides the ones every filter reads.
const STATE_KEYS = {active: ["upspeed"], inactive: ["upspeed"]};

// Tags come as one text joined with ", "; tags themselves hold no comma.
export const tagsOf = (torrent) => (torrent.tags ? torrent.tags.split(",").map((tag) => tag.trim()).filter(Boolean) : []);

// Sentinels for "every category/tag" and "none"; a real name can't be null.
export const ALL = null;
export const NONE = "";

export class Filters extends EventTarget {
    constructor(statesList, categoriesList, tagsList) {
        super();
        this.statesList = statesList;
        this.categoriesList = categoriesList;
        this.tagsList = tagsList;
        this.state = localStorage.getItem("zendrix.filter.state") || "all";
        if (!(this.state in STATE_FILTERS))
            this.state = "all";
        this.category = ALL;
        this.tag = ALL;
        this.text = "";
        this.categories = new Map();    // name -> record
        this.tags = new Set();
        this.useSubcategories = false;

        statesList.addEventListener("click", (event) => {
            const item = event.target.closest("li[data-state]");
            if (item)
                this.set({state: item.dataset.state});
        });
        categoriesList.addEventListener("click", (event) => {
            const item = event.target.closest("li");
            if (item && !this.itemMenuClicked(event, item, "category"))
                this.set({category: item.classList.contains("all") ? ALL : (item.classList.contains("none") ? NONE : item.dataset.category)});
        });
        tagsList.addEventListener("click", (event) => {
            const item = event.target.closest("li");
            if (item && !this.itemMenuClicked(event, item, "tag"))
                this.set({tag: item.classList.contains("all") ? ALL : (item.classList.contains("none") ? NONE : item.dataset.tag)});
        });
        for (const item of statesList.children)
            item.setAttribute("role", "option");
        for (const [list, kind] of [[statesList, null], [categoriesList, "category"], [tagsList, "tag"]])
            list.addEventListener("keydown", (event) => this.onKey(list, kind, event));
        this.markCurrent();
    }

    // Each list is one Tab stop: the arrows, Home and End move inside it,
    // Enter or Space chooses, the menu keys open a category's or tag's menu.
    onKey(list, kind, event) {
        const item = event.target.closest("li");
        if (!item || (item.parentElement !== list) || event.altKey || event.ctrlKey || event.metaKey)
            return;
        const next = nextItem([...list.children], item, event.key, false);
        if (next) {
            next.focus();
            next.scrollIntoView({block: "nearest"});
        }
        else if ((event.key === "Enter") || (event.key === " ")) {
            // The item's own ⋯ button answers these keys itself.
            if (event.target !== item)
                return;
            item.click();
        }
        else if (isMenuKey(event)) {
            if (kind && (item.dataset[kind] !== undefined))
                this.requestMenu(kind, item, item);
        }
        else
            return;
        event.preventDefault();
    }

    itemMenuClicked(event, item, kind) {
        const button = event.target.closest(".item-menu");
        if (!button)
            return false;
        this.requestMenu(kind, item, button);
        return true;
    }

    requestMenu(kind, item, anchor) {
        const box = anchor.getBoundingClientRect();
        this.dispatchEvent(new CustomEvent("menu", {
            detail: {kind, name: item.dataset[kind], x: box.left, y: Math.min(box.bottom, window.innerHeight - 8)},
        }));
    }

    // The current item takes the list's Tab stop.
    static updateTabStops(list) {
        const items = [...list.children];
        const stop = items.find((item) => item.classList.contains("current")) ?? items[0];
        for (const item of items) {
            // An item without the attribute reads -1 too, but takes no focus.
            const index = (item === stop) ? "0" : "-1";
            if (item.getAttribute("tabindex") !== index)
                item.setAttribute("tabindex", index);
            const selected = String(item.classList.contains("current"));
            if (item.getAttribute("aria-selected") !== selected)
                item.setAttribute("aria-selected", selected);
        }
    }

    set(changes) {
        Object.assign(this, changes);
        if ("state" in changes)
            localStorage.setItem("zendrix.filter.state", this.state);
        this.markCurrent();
        this.dispatchEvent(new Event("change"));
    }

    inCategory(torrent, category) {
        const own = torrent.category ?? "";
        if (category === NONE)
            return own === "";
        return (own === category) || (this.useSubcategories && own.startsWith(`${category}/`));
    }

    // The predicate over torrent records and the record keys it reads.
    predicate() {
        const byState = STATE_FILTERS[this.state];
        const category = this.category;
        const tag = this.tag;
        const words = this.text.toLowerCase().split(/\s+/).filter(Boolean);
        const test = (torrent) => {
            if (!byState(torrent))
                return false;
            if ((category !== ALL) && !this.inCategory(torrent, category))
                return false;
            if (tag !== ALL) {
                const tags = tagsOf(torrent);
                if ((tag === NONE) ? (tags.length > 0) : !tags.includes(tag))
                    return false;
            }
            if (words.length > 0) {
                const name = (torrent.name ?? "").toLowerCase();
                return words.every((word) => name.includes(word));
            }
            return true;
        };
        // Only the keys this filter really reads: a change of any other key
        // cannot move a torrent in or out of the list.
        const keys = [...(STATE_KEYS[this.state] ?? [])];
        if (this.state !== "all")
            keys.push("state");
        if (category !== ALL)
            keys.push("category");
        if (tag !== ALL)
            keys.push("tags");
        if (words.length > 0)
            keys.push("name");
        return {test, keys};
    }

    updateCategories(changed, removed, full) {
        if (full)
            this.categories.clear();
        for (const [name, record] of Object.entries(changed ?? {}))
            this.categories.set(name, {...this.categories.get(name), ...record, name});
        for (const name of removed ?? [])
            this.categories.delete(name);
        if ((this.category !== ALL) && (this.category !== NONE) && !this.categories.has(this.category))
            this.set({category: ALL});
    }

    updateTags(added, removed, full) {
        if (full)
            this.tags.clear();
        for (const tag of added ?? [])
            this.tags.add(tag);
        for (const tag of removed ?? [])
            this.tags.delete(tag);
        if ((this.tag !== ALL) && (this.tag !== NONE) && !this.tags.has(this.tag))
            this.set({tag: ALL});
    }

    // Redraws the counts and the category and tag lists.
    render(torrents) {
        const stateCounts = Object.fromEntries(Object.keys(STATE_FILTERS).map((key) => [key, 0]));
        const categoryCounts = new Map();
        const tagCounts = new Map();
        let uncategorized = 0;
        let untagged = 0;
        const stateTests = Object.entries(STATE_FILTERS);
        for (const torrent of torrents) {
            for (const [key, test] of stateTests) {
                if (test(torrent))
                    ++stateCounts[key];
            }
            const category = torrent.category ?? "";
            if (category === "")
                ++uncategorized;
            else
                categoryCounts.set(category, (categoryCounts.get(category) ?? 0) + 1);
            const tags = tagsOf(torrent);
            if (tags.length === 0)
                ++untagged;
            for (const tag of tags)
                tagCounts.set(tag, (tagCounts.get(tag) ?? 0) + 1);
        }
        for (const item of this.statesList.querySelectorAll("li[data-state]"))
            item.querySelector(".count").textContent = String(stateCounts[item.dataset.state] ?? 0);

        const total = torrents.length;
        const categoryTotal = (name) => {
            if (!this.useSubcategories)
                return categoryCounts.get(name) ?? 0;
            let sum = 0;
            for (const [own, count] of categoryCounts) {
                if ((own === name) || own.startsWith(`${name}/`))
                    sum += count;
            }
            return sum;
        };
        const names = [...this.categories.keys()].sort((a, b) => a.localeCompare(b, undefined, {numeric: true}));
        this.syncList(this.categoriesList, "category", [
            {cls: "all", label: text("all"), count: total, key: "\u0000all"},
            {cls: "none", label: text("uncategorized"), count: uncategorized, key: "\u0000none"},
            ...names.map((name) => ({label: name, count: categoryTotal(name), key: name, value: name})),
        ], this.category);
        const tagNames = [...this.tags].sort((a, b) => a.localeCompare(b, undefined, {numeric: true}));
        this.syncList(this.tagsList, "tag", [
            {cls: "all", label: text("all"), count: total, key: "\u0000all"},
            {cls: "none", label: text("untagged"), count: untagged, key: "\u0000none"},
            ...tagNames.map((tag) => ({label: tag, count: tagCounts.get(tag) ?? 0, key: tag, value: tag})),
        ], this.tag);
    }

    // Brings a list's items in line with entries, reusing the items it has.
    syncList(list, kind, entries, current) {
        const existing = new Map([...list.children].map((item) => [item.key_, item]));
        let previous = null;
        for (const entry of entries) {
            let item = existing.get(entry.key);
            existing.delete(entry.key);
            if (!item) {
                item = el("li", {className: entry.cls ?? "", tabIndex: -1, attrs: {role: "option"}},
                    el("span", {className: "name"}), el("span", {className: "count"}));
                item.key_ = entry.key;
                if (entry.value !== undefined) {
                    item.dataset[kind] = entry.value;
                    // A touch screen has no right click: the menu has a button.
                    item.append(el("button", {type: "button", className: "item-menu", tabIndex: -1,
                        title: text("moreActions"), attrs: {"aria-label": text("moreActions")}}, "⋯"));
                }
            }
            const isCurrent = (entry.cls === "all") ? (current === ALL)
                : (entry.cls === "none") ? (current === NONE) : (current === entry.value);
            item.classList.toggle("current", isCurrent);
            item.querySelector(".name").textContent = entry.label;
            item.querySelector(".count").textContent = String(entry.count);
            item.title = entry.label;
            const expected = previous ? previous.nextSibling : list.firstChild;
            if (expected !== item)
                list.insertBefore(item, expected);
            previous = item;
        }
        for (const item of existing.values())
            item.remove();
        Filters.updateTabStops(list);
    }

    markCurrent() {
        for (const item of this.statesList.querySelectorAll("li[data-state]"))
            item.classList.toggle("current", item.dataset.state === this.state);
        const mark = (list, kind, current) => {
            for (const item of list.children) {
                item.classList.toggle("current", item.classList.contains("all") ? (current === ALL)
                    : item.classList.contains("none") ? (current === NONE) : (item.dataset[kind] === current));
            }
        };
        mark(this.categoriesList, "category", this.category);
        mark(this.tagsList, "tag", this.tag);
        for (const list of [this.statesList, this.categoriesList, this.tagsList])
            Filters.updateTabStops(list);
    }
}

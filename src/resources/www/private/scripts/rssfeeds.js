// The RSS tree as the server sends it (rss/items with its data), made into
// what the view draws: the items by path with their unread counts, and the
// articles of an item newest first.
"use strict";

export const SEPARATOR = "\\";

// Nesting and article bounds on one answer; the server has its own, these
// keep a broken answer from hanging the page.
const MAX_DEPTH = 128;

const MONTHS = {jan: 0, feb: 1, mar: 2, apr: 3, may: 4, jun: 5, jul: 6, aug: 7, sep: 8, oct: 9, nov: 10, dec: 11};
const RFC2822 = /(\d{1,2})\s+([A-Za-z]{3})\s+(\d{4})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([+-]\d{4}|[A-Z]{1,3})?/;

// Milliseconds since 1970 of an article's date text ("16 Dec 2026 05:39:00
// +0100"), or NaN.
export function parseDate(value) {
    const match = RFC2822.exec(String(value ?? ""));
    if (!match)
        return Number.NaN;
    const month = MONTHS[match[2].toLowerCase()];
    if (month === undefined)
        return Number.NaN;
    let offset = 0;
    if (match[7] && /^[+-]\d{4}$/.test(match[7])) {
        const sign = (match[7][0] === "-") ? -1 : 1;
        offset = sign * ((Number(match[7].slice(1, 3)) * 60) + Number(match[7].slice(3, 5)));
    }
    return Date.UTC(Number(match[3]), month, Number(match[1]), Number(match[4]), Number(match[5]),
        Number(match[6] ?? 0)) - (offset * 60000);
}

const isFeed = (value) => (typeof value?.uid === "string") && (typeof value?.url === "string");

export const articleKey = (feedPath, id) => `${feedPath}\u0000${id}`;
export const parentPath = (path) => path.slice(0, Math.max(0, path.lastIndexOf(SEPARATOR)));
export const joinPath = (parent, name) => (parent ? `${parent}${SEPARATOR}${name}` : name);

// One item of the tree: {path, name, depth, kind: "folder"|"feed", children
// (paths), unread, and for a feed: url, title, loading, error, articles}.
export class FeedTree {
    constructor() {
        this.items = new Map();
        this.items.set("", {path: "", name: "", depth: 0, kind: "folder", children: [], unread: 0});
        // Articles marked read here whose read state the server has not
        // sent back yet: an answer already on its way must not undo them.
        this.readHere = new Set();
    }

    get root() {
        return this.items.get("");
    }

    // Takes one answer of rss/items?withData=true.
    update(answer) {
        const items = new Map();
        const root = {path: "", name: "", depth: 0, kind: "folder", children: [], unread: 0};
        items.set("", root);
        // Marks the server has not confirmed yet; the others (confirmed, or
        // of articles gone) are dropped.
        const stillPending = new Set();
        const walk = (object, folder) => {
            if (folder.depth >= MAX_DEPTH)
                return;
            for (const [name, value] of Object.entries(object ?? {})) {
                if ((value === null) || (typeof value !== "object"))
                    continue;
                const path = joinPath(folder.path, name);
                folder.children.push(path);
                if (isFeed(value)) {
                    const feed = {
                        path, name, depth: folder.depth + 1, kind: "feed", children: [], url: value.url,
                        uid: value.uid, title: String(value.title ?? ""), loading: Boolean(value.isLoading),
                        error: Boolean(value.hasError), articles: [], unread: 0,
                    };
                    for (const record of Array.isArray(value.articles) ? value.articles : []) {
                        if ((record === null) || (typeof record !== "object"))
                            continue;
                        const id = String(record.id ?? "");
                        const key = articleKey(path, id);
                        const markedHere = (this.readHere.size > 0) && this.readHere.has(key);
                        if (markedHere && (record.isRead !== true))
                            stillPending.add(key);
                        const read = (record.isRead === true) || markedHere;
                        const date = parseDate(record.date);
                        feed.articles.push({
                            key, id, feedPath: path, feedName: name, record, read,
                            title: String(record.title ?? ""), date: Number.isNaN(date) ? 0 : date,
                        });
                        if (!read)
                            ++feed.unread;
                    }
                    feed.articles.sort(newestFirst);
                    items.set(path, feed);
                }
                else {
                    const child = {path, name, depth: folder.depth + 1, kind: "folder", children: [], unread: 0};
                    items.set(path, child);
                    walk(value, child);
                }
            }
        };
        walk(answer, root);
        // Unread counts of the folders, from the deepest up.
        const folders = [...items.values()].filter((item) => item.kind === "folder").sort((a, b) => b.depth - a.depth);
        for (const folder of folders)
            folder.unread = folder.children.reduce((sum, path) => sum + (items.get(path)?.unread ?? 0), 0);
        this.readHere = stillPending;
        this.items = items;
    }

    // The feeds at or below a path.
    feedsUnder(path) {
        const item = this.items.get(path);
        if (!item)
            return [];
        if (item.kind === "feed")
            return [item];
        return item.children.flatMap((child) => this.feedsUnder(child));
    }

    // The articles of an item, newest first.
    articlesOf(path) {
        const feeds = this.feedsUnder(path);
        if (feeds.length === 1)
            return feeds[0].articles;
        return feeds.flatMap((feed) => feed.articles).sort(newestFirst);
    }

    // The folders, for choosing where a feed or folder goes; path order.
    folders() {
        return [...this.items.values()].filter((item) => item.kind === "folder");
    }

    // Marks articles read here at once (the server is told by the caller).
    markRead(articles) {
        for (const article of articles) {
            if (article.read)
                continue;
            article.read = true;
            this.readHere.add(article.key);
            for (let path = article.feedPath; ; path = parentPath(path)) {
                const item = this.items.get(path);
                if (item)
                    item.unread = Math.max(0, item.unread - 1);
                if (path === "")
                    break;
            }
        }
    }
}

function newestFirst(a, b) {
    return (b.date - a.date) || ((a.key < b.key) ? -1 : (a.key > b.key) ? 1 : 0);
}

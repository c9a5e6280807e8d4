// The HTTP sources (web seeds) of one torrent, with adding, editing and
// removing. The torrent applies a change a moment after the answer, so the
// list is asked again right after each.
"use strict";

import {getJson, post} from "../api.js?v=${CACHEID}";
import {el} from "../dom.js?v=${CACHEID}";
import {askFields} from "../dialogs.js?v=${CACHEID}";
import {T, changeTorrent, headerRow, setText} from "./common.js?v=${CACHEID}";

// The list shows a URL with its own escapes kept ("%25" is a percent sign in
// the URL) and spaces decoded. As URL text, a URL keeps those escapes and has
// what may not stand bare escaped (a space as %20, a lone "%" as %25).
const urlText = (url) => url.split(/(%[0-9A-Fa-f]{2})/)
    .map((part, index) => ((index % 2) ? part : encodeURI(part))).join("");
// The server decodes one layer of escapes before it reads the URL text, the
// same in a list, where the layer also keeps a "|" from splitting a URL.
const asSent = (url) => encodeURIComponent(urlText(url));
const joinUrls = (urls) => urls.map(asSent).join("|");

export class WebSeedsTab {
    #pane;
    panel = null;
    #rows = new Map();
    #body;
    #empty;
    #error;

    // pane: {hash, tab, showError(error), restart()}, the pane that holds the tab.
    constructor(pane) {
        this.#pane = pane;
    }

    get error() {
        return this.#error;
    }

    clear() {
        this.#rows.clear();
        this.#body.replaceChildren();
        this.#empty.hidden = true;
    }

    build(panel) {
        this.panel = panel;
        this.#error = el("p", {className: "details-error", hidden: true, attrs: {role: "alert"}});
        this.#body = el("tbody");
        this.#empty = el("p", {className: "details-notice", hidden: true}, T.noWebSeeds);
        const table = el("table", {className: "details-table webseeds-table"},
            el("thead", null, headerRow([T.webSeedUrl, el("span", {className: "visually-hidden"}, T.actions)])),
            this.#body);
        const add = el("button", {type: "button", className: "webseeds-add", onclick: () => this.#add()},
            T.addWebSeeds);
        this.#body.addEventListener("click", (event) => {
            const button = event.target.closest("button[data-action]");
            const url = button?.closest("tr")?.dataset.url;
            if (url === undefined)
                return;
            if (button.dataset.action === "edit")
                this.#edit(url);
            else
                this.#remove(url);
        });
        panel.append(this.#error,
            el("div", {className: "details-toolbar"}, add),
            this.#empty,
            el("div", {className: "details-scroll"}, table));
    }

    async load(hash, isCurrent) {
        const seeds = await getJson("torrents/webseeds", {hash});
        if (!isCurrent())
            return;
        const seen = new Set();
        let position = 0;
        for (const seed of seeds) {
            const url = String(seed.url);
            if (seen.has(url))
                continue;
            seen.add(url);
            let row = this.#rows.get(url);
            if (!row) {
                row = this.#makeRow(url);
                this.#rows.set(url, row);
            }
            if (this.#body.children[position] !== row)
                this.#body.insertBefore(row, this.#body.children[position] ?? null);
            ++position;
        }
        for (const [url, row] of this.#rows) {
            if (!seen.has(url)) {
                row.remove();
                this.#rows.delete(url);
            }
        }
        this.#empty.hidden = (seen.size > 0);
    }

    #makeRow(url) {
        const cell = el("td", {className: "url", title: url});
        setText(cell, url);
        return el("tr", {dataset: {url}}, cell,
            el("td", {className: "row-actions"},
                el("button", {type: "button", className: "small", dataset: {action: "edit"},
                    attrs: {"aria-label": `${T.editWebSeed}: ${url}`}}, T.edit),
                el("button", {type: "button", className: "small", dataset: {action: "remove"},
                    attrs: {"aria-label": `${T.removeWebSeed}: ${url}`}}, T.remove)));
    }

    #change(change) {
        return changeTorrent(this.#pane, "webseeds", change);
    }

    #add() {
        return this.#change((hash) => askFields(T.addWebSeeds, [
            {name: "urls", label: T.webSeedsHint, type: "textarea", required: true},
        ], ({urls}) => {
            const list = urls.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
            return list.length ? post("torrents/addWebSeeds", {hash, urls: joinUrls(list)}) : undefined;
        }));
    }

    #edit(url) {
        return this.#change((hash) => askFields(T.editWebSeed, [
            {name: "url", label: T.webSeedUrl, value: url, required: true},
        ], ({url: newUrl}) => post("torrents/editWebSeed", {hash, origUrl: asSent(url), newUrl: asSent(newUrl.trim())})));
    }

    #remove(url) {
        return this.#change((hash) => post("torrents/removeWebSeeds", {hash, urls: joinUrls([url])}));
    }
}

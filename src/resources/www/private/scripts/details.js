// The details pane under the torrent list: general facts, trackers, peers,
// HTTP sources and files of one torrent, one tab each (scripts/details/).
// Only the visible tab is polled, and rows are kept and updated in place so
// that a torrent with thousands of files stays smooth.
"use strict";

import {ConnectionLost} from "./api.js?v=${CACHEID}";
import {el, text} from "./dom.js?v=${CACHEID}";
import {POLL_INTERVAL, T, TABS, errorText, setText} from "./details/common.js?v=${CACHEID}";
import {GeneralTab} from "./details/general.js?v=${CACHEID}";

// The first tab comes with the pane; the others load when first shown.
const TAB_CLASSES = {
    general: () => Promise.resolve(GeneralTab),
    trackers: () => import("./details/trackers.js?v=${CACHEID}").then((module) => module.TrackersTab),
    peers: () => import("./details/peers.js?v=${CACHEID}").then((module) => module.PeersTab),
    webseeds: () => import("./details/webseeds.js?v=${CACHEID}").then((module) => module.WebSeedsTab),
    files: () => import("./details/files.js?v=${CACHEID}").then((module) => module.FilesTab),
};

export class DetailsPane {
    #root;
    #hash = null;
    #tab = "general";
    #timer = null;
    // Bumped on every change of torrent or tab: answers of older requests are dropped.
    #generation = 0;
    #buttons = new Map();
    #panels = new Map();
    #tabs = new Map();          // tab -> its view, once built
    #loading = new Map();       // tab -> the promise of its view
    #context;
    #empty;

    constructor(root) {
        this.#root = root;
        root.classList.add("details-pane");
        root.replaceChildren();

        const tabBar = el("div", {className: "details-tabs", attrs: {role: "tablist"}});
        const labels = {general: T.general, trackers: T.trackers, peers: T.peers, webseeds: T.webseeds, files: T.files};
        for (const tab of TABS) {
            const button = el("button", {
                type: "button",
                id: `details-tab-${tab}`,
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
        // What a tab may ask of the pane.
        const pane = this;
        this.#context = {
            get hash() {
                return pane.#hash;
            },
            get tab() {
                return pane.#tab;
            },
            showError: (error) => this.#showError(error),
            restart: () => this.#restart(),
        };
        for (const tab of TABS) {
            const panel = el("div", {id: `details-${tab}`, className: "details-panel",
                attrs: {role: "tabpanel", "aria-labelledby": `details-tab-${tab}`}});
            this.#panels.set(tab, panel);
            root.append(panel);
        }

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

    // The tab's view, built into its panel the first time it is asked for.
    #view(tab) {
        if (!this.#loading.has(tab)) {
            this.#loading.set(tab, TAB_CLASSES[tab]().then((TabClass) => {
                const view = new TabClass(this.#context);
                view.build(this.#panels.get(tab));
                this.#tabs.set(tab, view);
                return view;
            }, (error) => {
                // A later try loads it afresh.
                this.#loading.delete(tab);
                throw error;
            }));
        }
        return this.#loading.get(tab);
    }

    async #poll(generation) {
        this.#timer = null;
        const hash = this.#hash;
        const tab = this.#tab;
        const isCurrent = () => (generation === this.#generation) && (hash === this.#hash);
        try {
            const view = await this.#view(tab);
            if (!isCurrent())
                return;
            await view.load(hash, isCurrent);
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
        const node = this.#tabs.get(this.#tab)?.error;
        // A tab whose script could not load has nowhere to say so; the next
        // round tries again.
        if (!node) {
            if (error)
                console.warn("details tab unavailable", error);
            return;
        }
        setText(node, error ? errorText(error) : "");
        node.classList.toggle("lost", error instanceof ConnectionLost);
        node.hidden = !error;
    }

    #clearData() {
        for (const view of this.#tabs.values()) {
            view.clear();
            view.error.textContent = "";
            view.error.hidden = true;
        }
    }
}

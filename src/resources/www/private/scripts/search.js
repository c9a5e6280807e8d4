// The Search view: a search box with the plug-in and category choices, one
// tab per search with its progress, result count and "Stop", and the
// results of the current tab in a sortable, filterable virtual table.
// Results come from strangers' sites: every value is shown as text, and a
// description page opens only when its address is http or https.
"use strict";

import {ConnectionLost, getJson, post} from "./api.js?v=${CACHEID}";
import {el, replaceChildren} from "./dom.js?v=${CACHEID}";
import {formatDate, formatSize} from "./format.js?v=${CACHEID}";
import {openAddDialog, registerView, viewEvents} from "./views.js?v=${CACHEID}";
import {VirtualRows} from "./virtualrows.js?v=${CACHEID}";

const tr = (translated) => translated.replaceAll("&#34;", "\"");

const T = Object.freeze({
    pattern: tr(String.raw`ZDX_TR(Search for…)ZDX_TR[CONTEXT=SearchWidget]`),
    patternLabel: tr(String.raw`ZDX_TR(Search pattern)ZDX_TR[CONTEXT=SearchWidget]`),
    plugins: tr(String.raw`ZDX_TR(Plug-ins)ZDX_TR[CONTEXT=SearchWidget]`),
    onlyEnabled: tr(String.raw`ZDX_TR(Only enabled)ZDX_TR[CONTEXT=SearchWidget]`),
    allPlugins: tr(String.raw`ZDX_TR(All plug-ins)ZDX_TR[CONTEXT=SearchWidget]`),
    category: tr(String.raw`ZDX_TR(Category)ZDX_TR[CONTEXT=SearchWidget]`),
    allCategories: tr(String.raw`ZDX_TR(All categories)ZDX_TR[CONTEXT=SearchWidget]`),
    search: tr(String.raw`ZDX_TR(Search)ZDX_TR[CONTEXT=SearchWidget]`),
    managePlugins: tr(String.raw`ZDX_TR(Search plug-ins)ZDX_TR[CONTEXT=SearchWidget]`),
    stop: tr(String.raw`ZDX_TR(Stop)ZDX_TR[CONTEXT=SearchWidget]`),
    closeTab: tr(String.raw`ZDX_TR(Close tab %1)ZDX_TR[CONTEXT=SearchWidget]`),
    resultsLabel: tr(String.raw`ZDX_TR(Search results)ZDX_TR[CONTEXT=SearchWidget]`),
    searches: tr(String.raw`ZDX_TR(Searches)ZDX_TR[CONTEXT=SearchWidget]`),
    running: tr(String.raw`ZDX_TR(Searching…)ZDX_TR[CONTEXT=SearchWidget]`),
    finished: tr(String.raw`ZDX_TR(Search has finished)ZDX_TR[CONTEXT=SearchWidget]`),
    stopped: tr(String.raw`ZDX_TR(Search aborted)ZDX_TR[CONTEXT=SearchWidget]`),
    gone: tr(String.raw`ZDX_TR(The server no longer has this search.)ZDX_TR[CONTEXT=SearchWidget]`),
    results: tr(String.raw`ZDX_TR(Results (showing %1 out of %2):)ZDX_TR[CONTEXT=SearchWidget]`),
    noPlugins: tr(String.raw`ZDX_TR(No search plug-in is enabled: install or enable one under "Search plug-ins".)ZDX_TR[CONTEXT=SearchWidget]`),
    nothingYet: tr(String.raw`ZDX_TR(Enter a search pattern and press Search. Each search opens a tab of its own.)ZDX_TR[CONTEXT=SearchWidget]`),
    filter: tr(String.raw`ZDX_TR(Filter results…)ZDX_TR[CONTEXT=SearchWidget]`),
    filterLabel: tr(String.raw`ZDX_TR(Filter results)ZDX_TR[CONTEXT=SearchWidget]`),
    minSize: tr(String.raw`ZDX_TR(Minimum size (MiB))ZDX_TR[CONTEXT=SearchWidget]`),
    maxSize: tr(String.raw`ZDX_TR(Maximum size (MiB))ZDX_TR[CONTEXT=SearchWidget]`),
    minSeeds: tr(String.raw`ZDX_TR(Minimum seeds)ZDX_TR[CONTEXT=SearchWidget]`),
    size: tr(String.raw`ZDX_TR(Size:)ZDX_TR[CONTEXT=SearchWidget]`),
    seeds: tr(String.raw`ZDX_TR(Seeds:)ZDX_TR[CONTEXT=SearchWidget]`),
    to: tr(String.raw`ZDX_TR(to)ZDX_TR[CONTEXT=SearchWidget]`),
    name: tr(String.raw`ZDX_TR(Name)ZDX_TR[CONTEXT=SearchListDelegate]`),
    fileSize: tr(String.raw`ZDX_TR(Size)ZDX_TR[CONTEXT=SearchListDelegate]`),
    nbSeeders: tr(String.raw`ZDX_TR(Seeders)ZDX_TR[CONTEXT=SearchListDelegate]`),
    nbLeechers: tr(String.raw`ZDX_TR(Leechers)ZDX_TR[CONTEXT=SearchListDelegate]`),
    engineName: tr(String.raw`ZDX_TR(Engine)ZDX_TR[CONTEXT=SearchListDelegate]`),
    pubDate: tr(String.raw`ZDX_TR(Published On)ZDX_TR[CONTEXT=SearchListDelegate]`),
    actions: tr(String.raw`ZDX_TR(Actions)ZDX_TR[CONTEXT=SearchListDelegate]`),
    download: tr(String.raw`ZDX_TR(Download)ZDX_TR[CONTEXT=SearchListDelegate]`),
    downloadOne: tr(String.raw`ZDX_TR(Download %1)ZDX_TR[CONTEXT=SearchListDelegate]`),
    description: tr(String.raw`ZDX_TR(Description page)ZDX_TR[CONTEXT=SearchListDelegate]`),
    descriptionOne: tr(String.raw`ZDX_TR(Open the description page of %1)ZDX_TR[CONTEXT=SearchListDelegate]`),
    serverLost: tr(String.raw`ZDX_TR(Connection to the server lost; retrying…)ZDX_TR[CONTEXT=StatusBar]`),
});

const COLUMNS = ["fileName", "fileSize", "nbSeeders", "nbLeechers", "engineName", "pubDate", "actions"];
const NUMERIC = new Set(["fileSize", "nbSeeders", "nbLeechers", "pubDate"]);
const LABELS = {fileName: T.name, fileSize: T.fileSize, nbSeeders: T.nbSeeders, nbLeechers: T.nbLeechers,
    engineName: T.engineName, pubDate: T.pubDate, actions: T.actions};
const MIB = 1024 * 1024;
const POLL_MS = 1000;
// One answer carries at most this many results, so a flood of them is
// taken in steps and the page stays responsive.
const PAGE = 5000;

const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: "base"});
const messageOf = (e) => ((e instanceof ConnectionLost) ? T.serverLost : e.message);

// Only web pages open from a result: a javascript: or data: address a
// plug-in printed stays inert.
export function safeWebUrl(text) {
    try {
        const url = new URL(String(text ?? ""));
        return ((url.protocol === "http:") || (url.protocol === "https:")) ? url.href : null;
    }
    catch {
        return null;
    }
}

const countText = (value) => ((value >= 0) ? String(value) : "");
const engineOf = (result) => result.engineName || result.siteUrl || "";

function compare(column, a, b) {
    if (column === "engineName")
        return collator.compare(engineOf(a), engineOf(b));
    if (NUMERIC.has(column))
        return (a[column] ?? -1) - (b[column] ?? -1);
    return collator.compare(String(a[column] ?? ""), String(b[column] ?? ""));
}

// One search: its id on the server, the results fetched so far and its tab.
class SearchJob {
    constructor(id, pattern) {
        this.id = id;
        this.pattern = pattern;
        this.results = [];
        this.total = 0;
        this.status = "Running";
        this.stopped = false;       // ended by the user
        this.gone = false;          // the server forgot it
        this.error = "";
        this.tab = null;
    }

    get running() {
        return (this.status === "Running") && !this.gone;
    }
}

class SearchView {
    #panel = null;
    #jobs = [];                 // in tab order
    #current = null;
    #plugins = [];
    #pluginsDialog = null;
    #pollTimer = null;
    #view = [];                 // the current job's results, filtered and sorted
    #selected = null;           // the selected result (object)
    #sort = {column: "nbSeeders", descending: true};
    #ui = {};

    mount(panel) {
        this.#panel = panel;
        const ui = this.#ui;
        ui.pattern = el("input", {type: "search", id: "search-pattern", placeholder: T.pattern, autocomplete: "off",
            attrs: {"aria-label": T.patternLabel}});
        ui.plugins = el("select", {id: "search-plugins", attrs: {"aria-label": T.plugins},
            onchange: () => this.#fillCategories()});
        ui.category = el("select", {id: "search-category", attrs: {"aria-label": T.category}});
        ui.searchButton = el("button", {type: "submit", id: "search-start"}, T.search);
        ui.manage = el("button", {type: "button", id: "search-manage-plugins", className: "secondary",
            onclick: () => this.#openPlugins()}, T.managePlugins);
        ui.formError = el("p", {className: "error", id: "search-error", attrs: {role: "alert"}});
        const form = el("form", {id: "search-form", onsubmit: (event) => {
            event.preventDefault();
            this.start();
        }}, ui.pattern, ui.plugins, ui.category, ui.searchButton, ui.manage);

        ui.tabs = el("div", {id: "search-tabs", attrs: {role: "tablist", "aria-label": T.searches},
            onkeydown: (event) => this.#tabKey(event)});
        ui.status = el("span", {id: "search-status", attrs: {role: "status", "aria-live": "polite"}});
        ui.count = el("span", {id: "search-count"});
        ui.stop = el("button", {type: "button", id: "search-stop", className: "secondary", disabled: true,
            onclick: () => this.stop(this.#current)}, T.stop);
        ui.filterText = el("input", {type: "search", id: "search-filter", placeholder: T.filter,
            attrs: {"aria-label": T.filterLabel}, oninput: () => this.#applyView()});
        const numberInput = (id, label) => el("input", {type: "number", id, min: "0", step: "any", inputMode: "decimal",
            attrs: {"aria-label": label}, oninput: () => this.#applyView()});
        ui.minSize = numberInput("search-min-size", T.minSize);
        ui.maxSize = numberInput("search-max-size", T.maxSize);
        ui.minSeeds = numberInput("search-min-seeds", T.minSeeds);
        ui.minSeeds.step = "1";
        const filters = el("div", {className: "search-filters"},
            ui.filterText,
            el("span", {className: "filter-group"}, el("span", {attrs: {"aria-hidden": "true"}}, T.size), ui.minSize,
                el("span", {attrs: {"aria-hidden": "true"}}, T.to), ui.maxSize, "MiB"),
            el("span", {className: "filter-group"}, el("span", {attrs: {"aria-hidden": "true"}}, T.seeds), ui.minSeeds));

        ui.header = el("div", {className: "search-header", attrs: {role: "row"}},
            COLUMNS.map((column) => {
                if (column === "actions")
                    return el("div", {className: "cell actions", dataset: {col: column}, attrs: {role: "columnheader"}},
                        el("span", {className: "visually-hidden"}, LABELS[column]));
                return el("div", {className: `cell${NUMERIC.has(column) ? " num" : ""}`, dataset: {col: column},
                    attrs: {role: "columnheader"}},
                el("button", {type: "button", className: "sort", dataset: {col: column},
                    onclick: () => this.#sortBy(column)}, LABELS[column]));
            }));
        ui.scroller = el("div", {id: "search-results", tabIndex: 0,
            attrs: {role: "grid", "aria-label": T.resultsLabel, "aria-multiselectable": "false"},
            onkeydown: (event) => this.#listKey(event),
            onclick: (event) => this.#listClick(event),
            ondblclick: (event) => this.#listDoubleClick(event)}, ui.header);
        ui.rows = new VirtualRows(ui.scroller, {
            createRow: () => this.#createRow(),
            fillRow: (row, item, index) => this.#fillRow(row, item, index),
            rowHeight: 28,
            className: "search-rows",
            role: "rowgroup",
        });
        ui.empty = el("p", {className: "search-empty", id: "search-empty"}, T.nothingYet);
        ui.results = el("div", {className: "search-results-area", hidden: true},
            el("div", {className: "search-job-bar"}, ui.status, ui.count, ui.stop),
            filters, ui.scroller);

        replaceChildren(panel, el("div", {className: "search-view"},
            form, ui.formError, ui.tabs, ui.empty, ui.results));
        panel.classList.add("search-panel");
        this.#showSortMarks();
        viewEvents.addEventListener("connection", (event) => {
            if (!event.detail.lost)
                this.#schedulePoll(0);
        });
        this.#loadPlugins();
    }

    show() {
        if (!this.#current)
            this.#ui.pattern.focus();
        this.#schedulePoll(0);
    }

    hide() {
        // The searches go on on the server; their results are fetched when the
        // view comes back.
        clearTimeout(this.#pollTimer);
        this.#pollTimer = null;
    }

    // ---- Plug-ins and categories ----

    async #loadPlugins() {
        try {
            this.#plugins = await getJson("search/plugins");
        }
        catch (e) {
            this.#ui.formError.textContent = messageOf(e);
            return;
        }
        this.#fillPlugins();
    }

    #fillPlugins() {
        const select = this.#ui.plugins;
        const chosen = select.value || "enabled";
        const enabled = this.#plugins.filter((plugin) => plugin.enabled)
            .sort((a, b) => collator.compare(a.fullName, b.fullName));
        replaceChildren(select,
            el("option", {value: "enabled"}, T.onlyEnabled),
            el("option", {value: "all"}, T.allPlugins),
            enabled.map((plugin) => el("option", {value: plugin.name}, plugin.fullName || plugin.name)));
        select.value = [...select.options].some((option) => option.value === chosen) ? chosen : "enabled";
        this.#ui.formError.textContent = enabled.length ? "" : T.noPlugins;
        this.#fillCategories();
    }

    // The categories of the chosen plug-ins, "all" first.
    #fillCategories() {
        const select = this.#ui.category;
        const chosen = select.value || "all";
        const choice = this.#ui.plugins.value;
        const plugins = this.#plugins.filter((plugin) => ((choice === "all") ? true
            : (choice === "enabled") ? plugin.enabled : (plugin.name === choice)));
        const categories = new Map();
        for (const plugin of plugins) {
            for (const category of plugin.supportedCategories ?? []) {
                if ((category.id !== "all") && !categories.has(category.id))
                    categories.set(category.id, category.name || category.id);
            }
        }
        replaceChildren(select, el("option", {value: "all"}, T.allCategories),
            [...categories].sort((a, b) => collator.compare(a[1], b[1]))
                .map(([id, name]) => el("option", {value: id}, name)));
        select.value = categories.has(chosen) ? chosen : "all";
    }

    async #openPlugins() {
        if (!this.#pluginsDialog) {
            const {PluginsDialog} = await import("./searchplugins.js?v=${CACHEID}");
            this.#pluginsDialog = new PluginsDialog();
            this.#pluginsDialog.addEventListener("change", (event) => {
                this.#plugins = event.detail.plugins;
                this.#fillPlugins();
            });
            this.#pluginsDialog.addEventListener("close", () => this.#ui.manage.focus());
        }
        await this.#pluginsDialog.open();
    }

    // ---- Searches ----

    async start() {
        const ui = this.#ui;
        const pattern = ui.pattern.value.trim();
        if (!pattern) {
            ui.pattern.focus();
            return;
        }
        ui.formError.textContent = "";
        ui.searchButton.disabled = true;
        let answer;
        try {
            answer = await postJson("search/start", {pattern, plugins: ui.plugins.value, category: ui.category.value});
        }
        catch (e) {
            ui.formError.textContent = messageOf(e);
            return;
        }
        finally {
            ui.searchButton.disabled = false;
        }
        const job = new SearchJob(answer.id, pattern);
        this.#jobs.push(job);
        this.#addTab(job);
        this.#select(job);
        this.#schedulePoll(0);
    }

    async stop(job) {
        if (!job?.running)
            return;
        job.stopped = true;
        try {
            await post("search/stop", {id: job.id});
        }
        catch (e) {
            job.error = messageOf(e);
        }
        this.#schedulePoll(0);
        this.#showJob();
    }

    // Closing a tab forgets the search on the server too.
    async close(job) {
        const index = this.#jobs.indexOf(job);
        if (index < 0)
            return;
        this.#jobs.splice(index, 1);
        job.tab.remove();
        if (this.#current === job)
            this.#select(this.#jobs[Math.min(index, this.#jobs.length - 1)] ?? null);
        if (!job.gone) {
            try {
                await post("search/delete", {id: job.id});
            }
            catch {
                // A server that lost it, or is away, holds nothing to forget;
                // it ends the search with the web session anyway.
            }
        }
    }

    #schedulePoll(delay) {
        clearTimeout(this.#pollTimer);
        this.#pollTimer = setTimeout(() => this.#poll(), delay);
    }

    // Fetches what each running search found since the last round.
    async #poll() {
        this.#pollTimer = null;
        let lost = false;
        const due = (entry) => !entry.gone && (entry.running || (entry.results.length < entry.total));
        for (const job of this.#jobs.filter(due)) {
            try {
                // A full page means more are waiting: they come at once.
                let answer;
                do {
                    answer = await getJson("search/results", {id: job.id, offset: job.results.length, limit: PAGE});
                    for (const result of answer.results)
                        job.results.push(result);
                    job.total = answer.total;
                    job.status = answer.status;
                    job.error = "";
                    if (answer.results.length === PAGE)
                        this.#showResults(job);
                } while (answer.results.length === PAGE);
            }
            catch (e) {
                if (e instanceof ConnectionLost)
                    lost = true;
                else if (e.status === 404)
                    job.gone = true;
                job.error = (e.status === 404) ? T.gone : messageOf(e);
            }
            this.#showResults(job);
        }
        if (this.#jobs.some(due) || lost)
            this.#schedulePoll(lost ? POLL_MS * 3 : POLL_MS);
    }

    #showResults(job) {
        this.#showTab(job);
        if (job === this.#current)
            this.#showJob();
    }

    // ---- Tabs ----

    #addTab(job) {
        const label = el("span", {className: "tab-label"});
        const count = el("span", {className: "tab-count"});
        const close = el("button", {type: "button", className: "tab-close", tabIndex: -1,
            attrs: {"aria-label": T.closeTab.replace("%1", job.pattern)},
            onclick: (event) => {
                event.stopPropagation();
                this.close(job);
            }}, "×");
        const tab = el("div", {className: "search-tab", tabIndex: -1, dataset: {id: String(job.id)},
            attrs: {role: "tab", "aria-selected": "false"},
            onclick: () => this.#select(job)}, label, count, close);
        label.textContent = job.pattern;
        job.tab = tab;
        this.#ui.tabs.append(tab);
        this.#showTab(job);
    }

    #showTab(job) {
        const tab = job.tab;
        if (!tab)
            return;
        tab.querySelector(".tab-count").textContent = ` (${job.total})`;
        tab.classList.toggle("running", job.running);
    }

    #select(job) {
        this.#current = job;
        for (const entry of this.#jobs) {
            const selected = entry === job;
            entry.tab.setAttribute("aria-selected", String(selected));
            entry.tab.tabIndex = selected ? 0 : -1;
        }
        this.#selected = null;
        this.#ui.empty.hidden = Boolean(job);
        this.#ui.results.hidden = !job;
        this.#ui.scroller.scrollTop = 0;
        this.#showJob();
    }

    // Left and right move among the tabs, Delete closes the focused one.
    #tabKey(event) {
        const index = this.#jobs.indexOf(this.#current);
        if (index < 0)
            return;
        let next = null;
        if (event.key === "ArrowRight")
            next = this.#jobs[(index + 1) % this.#jobs.length];
        else if (event.key === "ArrowLeft")
            next = this.#jobs[(index - 1 + this.#jobs.length) % this.#jobs.length];
        else if (event.key === "Home")
            next = this.#jobs[0];
        else if (event.key === "End")
            next = this.#jobs[this.#jobs.length - 1];
        else if (event.key === "Delete") {
            event.preventDefault();
            this.close(this.#current).then(() => this.#current?.tab.focus());
            return;
        }
        if (!next)
            return;
        event.preventDefault();
        this.#select(next);
        next.tab.focus();
    }

    // ---- The current search ----

    #showJob() {
        const job = this.#current;
        const ui = this.#ui;
        if (!job)
            return;
        ui.stop.disabled = !job.running;
        ui.status.textContent = job.error || (job.running ? T.running : (job.stopped ? T.stopped : T.finished));
        ui.status.classList.toggle("error", Boolean(job.error));
        this.#applyView();
    }

    #filterPredicate() {
        const ui = this.#ui;
        const words = ui.filterText.value.toLowerCase().split(/\s+/).filter(Boolean);
        const number = (input) => ((input.value.trim() === "") ? null : Number(input.value));
        const minSize = number(ui.minSize);
        const maxSize = number(ui.maxSize);
        const minSeeds = number(ui.minSeeds);
        return (result) => {
            if (words.length) {
                const name = String(result.fileName ?? "").toLowerCase();
                if (!words.every((word) => name.includes(word)))
                    return false;
            }
            if ((minSize !== null) && !(result.fileSize >= minSize * MIB))
                return false;
            if ((maxSize !== null) && !(result.fileSize <= maxSize * MIB))
                return false;
            return (minSeeds === null) || (result.nbSeeders >= minSeeds);
        };
    }

    #applyView() {
        const job = this.#current;
        if (!job)
            return;
        const keep = this.#filterPredicate();
        const {column, descending} = this.#sort;
        const view = job.results.filter(keep);
        view.sort((a, b) => (descending ? -compare(column, a, b) : compare(column, a, b)));
        this.#view = view;
        if (this.#selected && !view.includes(this.#selected))
            this.#selected = null;
        this.#ui.count.textContent = T.results.replace("%1", String(view.length)).replace("%2", String(job.total));
        this.#ui.rows.setItems(view);
    }

    #sortBy(column) {
        if (this.#sort.column === column)
            this.#sort.descending = !this.#sort.descending;
        else
            this.#sort = {column, descending: NUMERIC.has(column)};
        this.#showSortMarks();
        this.#applyView();
    }

    #showSortMarks() {
        for (const cell of this.#ui.header.children) {
            const sorted = cell.dataset.col === this.#sort.column;
            cell.setAttribute("aria-sort", sorted ? (this.#sort.descending ? "descending" : "ascending") : "none");
        }
    }

    // ---- Rows ----

    #createRow() {
        const cells = COLUMNS.map((column) => el("div", {className: `cell${NUMERIC.has(column) ? " num" : ""}`,
            dataset: {col: column}, attrs: {role: "gridcell"}}));
        const actions = cells[cells.length - 1];
        actions.append(
            el("button", {type: "button", className: "row-download", tabIndex: -1, dataset: {action: "download"}}, "⤓"),
            el("a", {className: "row-description", tabIndex: -1, target: "_blank", rel: "noopener noreferrer",
                dataset: {action: "description"}}, "↗"));
        return el("div", {className: "search-row", attrs: {role: "row"}}, cells);
    }

    #fillRow(row, result) {
        const cells = row.children;
        cells[0].textContent = result.fileName ?? "";
        cells[0].title = result.fileName ?? "";
        cells[1].textContent = formatSize(result.fileSize);
        cells[2].textContent = countText(result.nbSeeders);
        cells[3].textContent = countText(result.nbLeechers);
        cells[4].textContent = engineOf(result);
        cells[5].textContent = formatDate(result.pubDate);
        const [download, description] = cells[6].children;
        download.setAttribute("aria-label", T.downloadOne.replace("%1", result.fileName ?? ""));
        download.title = T.download;
        const page = safeWebUrl(result.descrLink);
        description.hidden = !page;
        if (page) {
            description.href = page;
            description.setAttribute("aria-label", T.descriptionOne.replace("%1", result.fileName ?? ""));
            description.title = T.description;
        }
        else
            description.removeAttribute("href");
        const selected = result === this.#selected;
        row.classList.toggle("selected", selected);
        row.setAttribute("aria-selected", String(selected));
    }

    #resultAt(node) {
        const index = this.#ui.rows.indexOf(node);
        return (index < 0) ? null : this.#view[index];
    }

    #choose(result) {
        this.#selected = result;
        this.#ui.rows.refresh();
    }

    #listClick(event) {
        const result = this.#resultAt(event.target);
        if (!result)
            return;
        this.#choose(result);
        const action = event.target.closest("[data-action]")?.dataset.action;
        if (action === "download")
            this.download(result);
    }

    #listDoubleClick(event) {
        if (event.target.closest("[data-action]"))
            return;
        const result = this.#resultAt(event.target);
        if (result)
            this.download(result);
    }

    // Up and down move the selection, Enter downloads, Ctrl+Enter opens
    // the description page.
    #listKey(event) {
        const view = this.#view;
        if (!view.length)
            return;
        const rows = this.#ui.rows;
        const index = this.#selected ? view.indexOf(this.#selected) : -1;
        const steps = {ArrowDown: 1, ArrowUp: -1, PageDown: rows.pageSize, PageUp: -rows.pageSize};
        let next = null;
        if (event.key in steps)
            next = (index < 0) ? 0 : Math.min(view.length - 1, Math.max(0, index + steps[event.key]));
        else if (event.key === "Home")
            next = 0;
        else if (event.key === "End")
            next = view.length - 1;
        else if ((event.key === "Enter") && (index >= 0)) {
            event.preventDefault();
            if (event.ctrlKey || event.metaKey) {
                const page = safeWebUrl(this.#selected.descrLink);
                if (page)
                    window.open(page, "_blank", "noopener,noreferrer");
            }
            else
                this.download(this.#selected);
            return;
        }
        if (next === null)
            return;
        event.preventDefault();
        this.#choose(view[next]);
        rows.scrollToIndex(next);
    }

    download(result) {
        openAddDialog(result.fileUrl);
    }
}

// POST, answer as JSON.
async function postJson(path, params) {
    return JSON.parse(await post(path, params));
}

export const searchView = new SearchView();
registerView("search", searchView);

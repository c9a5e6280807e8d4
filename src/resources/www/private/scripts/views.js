// The page's views ("Transfers", "RSS", "Search"): one tab and one panel
// each, the shown one named in the URL fragment (#rss, #search/…) so that a
// reload and the browser's back and forward buttons keep it. A view module
// registers itself; its module is loaded, and the view mounted into its
// panel, the first time it is shown, so a page that stays on the torrent list
// carries none of the other views.
"use strict";

const views = new Map();        // name -> {view, panel, mounted}
// name -> () => Promise: imports a view's module, which then registers it.
let loaders = {};
const loading = new Set();
let current = null;             // {name, param}
let lost = false;

// Things the page offers every view, set by the main script.
const services = {
    openAdd: null,
};

// What the views hear about: "connection" (detail: {lost}) when the server
// goes away or comes back, "viewchange" (detail: {name}) after a switch,
// "viewfailed" (detail: {name, error}) when a view's module cannot load.
export const viewEvents = new EventTarget();

// view: {mount(panel), show(param), hide()}; every member is optional.
// mount runs once, before the first show; show gets the fragment's text
// after "name/" (empty when none) each time the view comes up or its
// fragment changes; hide runs when another view takes over.
export function registerView(name, view) {
    const panel = document.getElementById(`view-${name}`);
    if (!panel)
        throw new Error(`no panel for the view ${name}`);
    views.set(name, {view, panel, mounted: false});
    // A view that registers after the page chose it comes up at once.
    if (current?.name === name)
        enter(name, current.param);
}

export const currentView = () => current?.name ?? null;

// Makes the view current; param goes after a slash in the fragment.
export function showView(name, param = "") {
    const fragment = param ? `${name}/${param}` : name;
    if (fragmentText() !== fragment)
        location.hash = fragment;
    else
        follow();
}

// Sets the fragment's part after the view's name without a new history entry
// for every small step (a selected feed, an open panel).
export function setViewParam(param, addEntry = false) {
    if (!current)
        return;
    const fragment = param ? `${current.name}/${param}` : current.name;
    // A new entry is followed as any fragment change is; a replaced one
    // names what the view already shows.
    if (addEntry) {
        location.hash = fragment;
        return;
    }
    current.param = param;
    history.replaceState(history.state, "", `#${fragment}`);
}

// Opens the page's add dialog with these links (one per line) filled in.
export function openAddDialog(links) {
    services.openAdd?.(links);
}

export function provide(name, value) {
    services[name] = value;
}

export const connectionLost = () => lost;

// The main script says whether the server answers; every view shows the
// same banner and may pause its own polling.
export function setConnectionLost(value) {
    if (value === lost)
        return;
    lost = value;
    const banner = document.getElementById("connection-banner");
    if (banner)
        banner.hidden = !lost;
    viewEvents.dispatchEvent(new CustomEvent("connection", {detail: {lost}}));
}

const tabs = () => [...document.querySelectorAll("#view-tabs [role=tab]")];

// The fragment as text: the browser keeps it percent-encoded.
function fragmentText() {
    try {
        return decodeURIComponent(location.hash.slice(1));
    }
    catch {
        return "";
    }
}

function parseFragment() {
    const fragment = fragmentText();
    const slash = fragment.indexOf("/");
    const name = (slash < 0) ? fragment : fragment.slice(0, slash);
    const param = (slash < 0) ? "" : fragment.slice(slash + 1);
    const known = tabs().some((tab) => tab.dataset.view === name);
    return known ? {name, param} : {name: "transfers", param: ""};
}

function enter(name, param) {
    const entry = views.get(name);
    if (!entry) {
        // The module registers the view when it has loaded; the view comes up
        // then if it is still the one asked for.
        if (loaders[name] && !loading.has(name)) {
            loading.add(name);
            loaders[name]().catch((e) => {
                loading.delete(name);
                console.warn(`view ${name} unavailable`, e);
                viewEvents.dispatchEvent(new CustomEvent("viewfailed", {detail: {name, error: e}}));
            });
        }
        return;
    }
    if (!entry.mounted) {
        entry.mounted = true;
        entry.view.mount?.(entry.panel);
    }
    entry.view.show?.(param);
}

function follow() {
    const {name, param} = parseFragment();
    const previous = current;
    if (previous && (previous.name === name) && (previous.param === param))
        return;
    if (previous && (previous.name !== name))
        views.get(previous.name)?.view.hide?.();
    current = {name, param};
    for (const tab of tabs()) {
        const selected = tab.dataset.view === name;
        tab.setAttribute("aria-selected", String(selected));
        tab.tabIndex = selected ? 0 : -1;
        const panel = document.getElementById(tab.getAttribute("aria-controls"));
        if (panel)
            panel.hidden = !selected;
    }
    document.body.dataset.view = name;
    enter(name, param);
    if (!previous || (previous.name !== name))
        viewEvents.dispatchEvent(new CustomEvent("viewchange", {detail: {name}}));
}

// The tab strip: a click or Enter shows a view, the arrow keys, Home and End
// move among the tabs (one Tab stop for the strip). viewLoaders: the views'
// module imports by name.
export function startViews(viewLoaders = {}) {
    loaders = viewLoaders;
    const strip = document.getElementById("view-tabs");
    strip.addEventListener("click", (event) => {
        const tab = event.target.closest("[role=tab]");
        if (tab)
            showView(tab.dataset.view, (tab.dataset.view === current?.name) ? current.param : "");
    });
    strip.addEventListener("keydown", (event) => {
        const all = tabs();
        const index = all.indexOf(document.activeElement);
        if (index < 0)
            return;
        let next = null;
        if (event.key === "ArrowRight")
            next = all[(index + 1) % all.length];
        else if (event.key === "ArrowLeft")
            next = all[(index - 1 + all.length) % all.length];
        else if (event.key === "Home")
            next = all[0];
        else if (event.key === "End")
            next = all[all.length - 1];
        if (!next)
            return;
        event.preventDefault();
        next.focus();
        showView(next.dataset.view);
    });
    window.addEventListener("hashchange", follow);
    follow();
}

// The main page: keeps the torrent list in step with the server through
// incremental sync/maindata answers and wires the toolbar, menus, dialogs
// and keyboard shortcuts to the API.
"use strict";

import {ConnectionLost, getJson, joinHashes, post} from "./api.js?v=${CACHEID}";
import {el, replaceChildren, text} from "./dom.js?v=${CACHEID}";
import {Columns} from "./columns.js?v=${CACHEID}";
import {askFields, toast} from "./dialogs.js?v=${CACHEID}";
import {ALL, Filters, NONE, UNDECIDED, learnedIn, stoppedFlag, stoppedFlags} from "./filters.js?v=${CACHEID}";
import {formatLimit, formatSize, formatSpeed} from "./format.js?v=${CACHEID}";
import {isMenuKey, menuItems, menuKey} from "./keynav.js?v=${CACHEID}";
import {TorrentList} from "./torrentlist.js?v=${CACHEID}";
import {showOptionStates, torrentActions} from "./torrentactions.js?v=${CACHEID}";
import {currentView, provide, setConnectionLost, startViews, viewEvents} from "./views.js?v=${CACHEID}";

const CACHE_ID = "${CACHEID}";
const $ = (id) => document.getElementById(id);

const list = new TorrentList($("torrents"), $("torrent-rows"), $("torrent-header"));
new Columns($("torrent-table"), $("torrent-header"), $("column-menu"));
const filters = new Filters($("filter-states"), $("filter-categories"), $("filter-tags"));
let serverState = {};
let details = null;
let logView = null;

// The details pane and the log view load on their own, so the list works
// even if one of them fails.
import(`./details.js?v=${CACHE_ID}`)
    .then(({DetailsPane}) => {
        details = new DetailsPane($("details"));
        showDetails();
    })
    .catch((e) => console.warn("details pane unavailable", e));

// The views beside the torrent list: each module registers itself with
// views.js when it is first asked for. Add a view's module here.
const VIEW_LOADERS = {
    rss: () => import(`./rssview.js?v=${CACHE_ID}`),
    search: () => import(`./search.js?v=${CACHE_ID}`),
};

const applyFilter = () => {
    const {test, keys} = filters.predicate();
    list.setFilter(test, keys);
};
filters.addEventListener("change", () => {
    applyFilter();
    filters.render([...list.torrents.values()]);
    document.body.classList.remove("sidebar-open");
});
applyFilter();

// ---- Synchronisation ----

let rid = 0;
let syncTimer = null;
let failures = 0;
// Rounds in a row whose answer carried no change: while nothing changes the
// poll slows down, up to IDLE_MAX_MS between rounds.
let quietRounds = 0;
let syncDue = 0;
const IDLE_MAX_MS = 10000;
const refreshInterval = () => Number(serverState.refresh_interval) || 1500;
// Set once the user logs out: no sync may run into the ended session.
let stopped = false;
let syncAbort = null;

async function sync() {
    syncTimer = null;
    if (stopped)
        return;
    let data;
    const fetchStart = performance.now();
    try {
        syncAbort = new AbortController();
        data = await getJson("sync/maindata", {rid}, {signal: syncAbort.signal});
        failures = 0;
    }
    catch (e) {
        if (stopped)
            return;
        ++failures;
        showConnection(null);
        setConnectionLost(true);
        // Back off while the server is away; a lost session reloads the page.
        scheduleSync(Math.min(30000, 1000 * (2 ** Math.min(failures, 5))));
        return;
    }
    const applyStart = performance.now();
    if (stopped)
        return;
    setConnectionLost(false);
    rid = data.rid ?? 0;
    const full = Boolean(data.full_update);
    if (full)
        serverState = {};
    Object.assign(serverState, data.server_state ?? {});
    filters.useSubcategories = Boolean(serverState.use_subcategories);
    filters.updateCategories(data.categories, data.categories_removed, full);
    filters.updateTags(data.tags, data.tags_removed, full);
    list.update(data.torrents, data.torrents_removed, full);
    const hasChanges = full || data.torrents || data.torrents_removed || data.categories
        || data.categories_removed || data.tags || data.tags_removed;
    quietRounds = (hasChanges || data.server_state) ? 0 : (quietRounds + 1);
    if (hasChanges)
        filters.render([...list.torrents.values()]);
    learnStopped(list.undecided);
    if (full || data.categories || data.categories_removed)
        fillCategoryNames();
    showServerState();
    recordTiming(applyStart - fetchStart, performance.now() - applyStart);
    const interval = refreshInterval();
    scheduleSync(Math.min(interval * (1 + quietRounds), Math.max(interval, IDLE_MAX_MS)));
}

// Whether a torrent is stopped shows in its state, except in the states that
// win over the stopped ones (missing files, error, moving, checking resume
// data); for those the page asks the server's "stopped" filter, in batches of
// STOPPED_BATCH, one request at a time, again after a state change or an action.
const STOPPED_BATCH = 100;
let stoppedLookup = null;
function learnStopped(candidates) {
    // A flag learned in another state is asked afresh.
    const stale = candidates.filter((hash) => {
        const flag = stoppedFlags.get(hash);
        return (flag === undefined) || !learnedIn(flag, list.torrents.get(hash)?.state);
    });
    if (stale.length === 0)
        return;
    const lookup = (stoppedLookup ?? Promise.resolve()).then(async () => {
        for (let start = 0; start < stale.length; start += STOPPED_BATCH) {
            const batch = stale.slice(start, start + STOPPED_BATCH);
            const stopped = new Set((await getJson("torrents/info", {filter: "stopped", hashes: joinHashes(batch)}))
                .map((record) => record.hash));
            for (const hash of batch) {
                const state = list.torrents.get(hash)?.state;
                if (UNDECIDED.has(state))
                    stoppedFlags.set(hash, stoppedFlag(state, stopped.has(hash)));
            }
        }
        list.viewDirty = true;
        list.draw(true);
        filters.render([...list.torrents.values()]);
    }).catch(() => {
        // Asked again with the next change; until then the state decides.
    }).finally(() => {
        if (stoppedLookup === lookup)
            stoppedLookup = null;
    });
    stoppedLookup = lookup;
}

// The last sync rounds' times (fetch and parse, then applying and drawing),
// kept for the benchmark and for looking into a slow page; bounded.
const syncTimings = [];
window.zendrixSyncTimings = syncTimings;
function recordTiming(fetchMs, applyMs) {
    syncTimings.push({fetchMs, applyMs, torrents: list.torrents.size});
    if (syncTimings.length > 200)
        syncTimings.shift();
}

function scheduleSync(delay) {
    if (syncTimer !== null)
        clearTimeout(syncTimer);
    syncTimer = null;
    if (stopped)
        return;
    // A hidden tab needs no fresh numbers every second.
    const wait = document.hidden ? Math.max(delay, 10000) : delay;
    syncDue = performance.now() + wait;
    syncTimer = setTimeout(sync, wait);
}

// The user doing anything on the page ends a slowed-down poll: the next
// round comes at the normal interval.
function wakeSync() {
    quietRounds = 0;
    if ((syncTimer !== null) && (syncDue - performance.now() > refreshInterval()))
        scheduleSync(refreshInterval());
}
for (const type of ["pointerdown", "keydown", "wheel"])
    document.addEventListener(type, wakeSync, {capture: true, passive: true});

// Asks for an answer now, after an action, instead of at the next tick.
const syncSoon = () => {
    quietRounds = 0;
    scheduleSync(150);
};

document.addEventListener("visibilitychange", () => {
    if (!document.hidden)
        syncSoon();
});

function fillCategoryNames() {
    replaceChildren($("category-names"),
        [...filters.categories.keys()].sort().map((name) => el("option", {value: name})));
}

function showConnection(status) {
    const node = $("status-connection");
    node.className = status ?? "lost";
    node.textContent = status ? text(status) : text("serverLost");
}

function showServerState() {
    const s = serverState;
    showConnection(s.connection_status ?? "disconnected");
    $("status-free-space").textContent = (s.free_space_on_disk >= 0)
        ? text("freeSpace").replace("%1", formatSize(s.free_space_on_disk)) : "";
    $("status-dht").textContent = (s.dht_nodes > 0) ? text("dhtNodes").replace("%1", String(s.dht_nodes)) : "";
    $("status-dl").textContent = `↓ ${formatSpeed(s.dl_info_speed)} [${formatLimit(s.dl_rate_limit)}] (${formatSize(s.dl_info_data)})`;
    $("status-ul").textContent = `↑ ${formatSpeed(s.up_info_speed)} [${formatLimit(s.up_rate_limit)}] (${formatSize(s.up_info_data)})`;
    $("btn-alt-speed").setAttribute("aria-pressed", String(Boolean(s.use_alt_speed_limits)));
    document.title = `[↓ ${formatSpeed(s.dl_info_speed)}, ↑ ${formatSpeed(s.up_info_speed)}] Zendrix`;
}

// ---- Selection and details ----

function showDetails() {
    const hashes = list.selectedHashes();
    const hash = (hashes.length === 1) ? hashes[0] : null;
    $("details").classList.toggle("collapsed", hash === null);
    details?.show(hash);
    updateButtons();
}

function updateButtons() {
    const none = list.selectedHashes().length === 0;
    for (const id of ["btn-start", "btn-stop", "btn-delete"])
        $(id).disabled = none;
}

list.addEventListener("selectionchange", showDetails);
showDetails();

// ---- Torrent actions ----

async function run(action) {
    try {
        await action();
    }
    catch (e) {
        toast((e instanceof ConnectionLost) ? text("serverLost") : e.message, true);
    }
    finally {
        syncSoon();
    }
}

// Every action gets the torrents it acts on: those selected when its
// button was pressed or its menu opened, whatever the selection is by the
// time it runs.
const torrentsOf = (hashes) => hashes.map((hash) => list.torrents.get(hash)).filter(Boolean);

const postHashes = (hashes, action, extra) => {
    if (hashes.length === 0)
        return Promise.resolve();
    return post(`torrents/${action}`, {hashes: joinHashes(hashes), ...extra});
};

// A limit in bytes per second as KiB/s for a field; none is "0".
const asKib = (rate) => ((rate > 0) ? String(Math.round(rate / 1024)) : "0");

// A field's KiB/s as bytes per second.
function kib(value) {
    const number = Number(value);
    if (!Number.isFinite(number) || (number < 0) || (String(value).trim() === ""))
        throw new Error(text("invalidNumber"));
    return Math.round(number * 1024);
}

// Stop and start show on the rows at once; the server's answers then take over.
// Stop and start reach the server in the order they were given, whichever
// connection is quicker: Stop then Start must leave the torrent running.
let stateActions = Promise.resolve();

function inOrder(task) {
    const run = stateActions.then(task, task);
    stateActions = run.catch(() => {});
    return run;
}

async function postPending(hashes, action) {
    if (hashes.length === 0)
        return;
    const marked = list.markPending(hashes, action);
    try {
        await inOrder(() => post(`torrents/${action}`, {hashes: joinHashes(hashes)}));
    }
    catch (e) {
        list.clearPending(marked);
        throw e;
    }
    finally {
        // An undecided state does not show the outcome: ask the server again.
        for (const hash of hashes)
            stoppedFlags.delete(hash);
        learnStopped(hashes.filter((hash) => UNDECIDED.has(list.torrents.get(hash)?.state)));
    }
}

const ACTIONS = {
    start: (hashes) => postPending(hashes, "start"),
    stop: (hashes) => postPending(hashes, "stop"),
    forceStart: (hashes) => postHashes(hashes, "setForceStart", {value: "true"}),
    recheck: (hashes) => postHashes(hashes, "recheck"),
    reannounce: (hashes) => postHashes(hashes, "reannounce"),
    delete: (hashes) => openDelete(false, hashes),
    topPrio: (hashes) => postHashes(hashes, "topPrio"),
    increasePrio: (hashes) => postHashes(hashes, "increasePrio"),
    decreasePrio: (hashes) => postHashes(hashes, "decreasePrio"),
    bottomPrio: (hashes) => postHashes(hashes, "bottomPrio"),
    removeTags: (hashes) => postHashes(hashes, "removeTags"),
    setCategory: (hashes) => askFields(text("setCategory"), [{
        name: "category", type: "select", value: torrentsOf(hashes)[0]?.category ?? "",
        options: [{value: "", label: text("uncategorized")},
            ...[...filters.categories.keys()].sort().map((name) => ({value: name, label: name}))],
    }], ({category}) => postHashes(hashes, "setCategory", {category})),
    addTags: (hashes) => askFields(text("addTags"), [{name: "tags", required: true}],
        ({tags}) => postHashes(hashes, "addTags", {tags})),
    rename: (hashes) => {
        const [torrent] = torrentsOf(hashes);
        if (!torrent)
            return Promise.resolve();
        return askFields(text("rename"), [{name: "name", label: text("name"), required: true, value: torrent.name}],
            ({name}) => post("torrents/rename", {hash: torrent.hash, name}));
    },
    limits: (hashes) => {
        const [torrent] = torrentsOf(hashes);
        return askFields(text("limits"), [
            {name: "dl", label: text("download"), type: "number", value: asKib(torrent?.dl_limit)},
            {name: "ul", label: text("upload"), type: "number", value: asKib(torrent?.up_limit)},
        ], async ({dl, ul}) => {
            const down = kib(dl);
            const up = kib(ul);
            await postHashes(hashes, "setDownloadLimit", {limit: down});
            await postHashes(hashes, "setUploadLimit", {limit: up});
        });
    },
};

Object.assign(ACTIONS, torrentActions(torrentsOf));

const doAction = (name, hashes = list.selectedHashes()) => run(() => ACTIONS[name](hashes));

$("btn-start").addEventListener("click", () => doAction("start"));
$("btn-stop").addEventListener("click", () => doAction("stop"));
$("btn-delete").addEventListener("click", () => doAction("delete"));

// ---- Context menus ----

let openMenu = null;
// Where the focus goes back to when a menu closes.
let menuOpener = null;
// The torrents the open torrent menu acts on.
let menuHashes = [];

function showMenu(menu, x, y) {
    // A menu opened from another gives the focus back where the first came from.
    const opener = openMenu?.contains(document.activeElement) ? menuOpener : document.activeElement;
    closeMenu();
    menuOpener = opener;
    menu.hidden = false;
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - width - 4))}px`;
    menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - height - 4))}px`;
    openMenu = menu;
    menuItems(menu)[0]?.focus();
}

function closeMenu() {
    if (!openMenu)
        return;
    const hadFocus = openMenu.contains(document.activeElement);
    openMenu.hidden = true;
    openMenu = null;
    if (hadFocus && menuOpener?.isConnected)
        menuOpener.focus({preventScroll: true});
    menuOpener = null;
}

function showTorrentMenu(x, y) {
    menuHashes = list.selectedHashes();
    showOptionStates($("context-menu"), torrentsOf(menuHashes));
    showMenu($("context-menu"), x, y);
}

document.addEventListener("mousedown", (event) => {
    if (openMenu && !openMenu.contains(event.target))
        closeMenu();
});
window.addEventListener("blur", closeMenu);
window.addEventListener("resize", closeMenu);

list.addEventListener("menu", (event) => showTorrentMenu(event.detail.x, event.detail.y));
$("btn-more").addEventListener("click", () => {
    const box = $("btn-more").getBoundingClientRect();
    showTorrentMenu(box.left, box.bottom);
});
// The column menu: from the torrent menu (so keys and touch reach it) or by
// a right click on the header.
$("context-menu").querySelector('[data-menu="columns"]').addEventListener("click", () => {
    const box = $("context-menu").getBoundingClientRect();
    showMenu($("column-menu"), box.left, box.top);
});
$("torrent-header").addEventListener("contextmenu", (event) => {
    event.preventDefault();
    showMenu($("column-menu"), event.clientX, event.clientY);
});
$("context-menu").addEventListener("click", (event) => {
    const button = event.target.closest("button[data-action]");
    if (!button)
        return;
    closeMenu();
    doAction(button.dataset.action, menuHashes);
});

// A category's or tag's menu: edit or remove it. Opened by a right click,
// by the menu keys on the focused item or by the item's ⋯ button.
let menuTarget = null;
function showFilterMenu(kind, name, x, y) {
    menuTarget = {kind, name};
    $("filter-menu").querySelector('[data-action="edit"]').hidden = (kind !== "category");
    showMenu($("filter-menu"), x, y);
}
for (const [listId, kind] of [["filter-categories", "category"], ["filter-tags", "tag"]]) {
    $(listId).addEventListener("contextmenu", (event) => {
        const item = event.target.closest("li");
        if (!item || (item.dataset[kind] === undefined))
            return;
        event.preventDefault();
        item.focus({preventScroll: true});
        showFilterMenu(kind, item.dataset[kind], event.clientX, event.clientY);
    });
}
filters.addEventListener("menu", ({detail: {kind, name, x, y}}) => showFilterMenu(kind, name, x, y));
// A menu of our own is never covered by the browser's.
for (const menu of document.querySelectorAll(".menu"))
    menu.addEventListener("contextmenu", (event) => event.preventDefault());
$("filter-menu").addEventListener("click", (event) => {
    const button = event.target.closest("button[data-action]");
    if (!button || !menuTarget)
        return;
    closeMenu();
    const {kind, name} = menuTarget;
    if (button.dataset.action === "remove") {
        run(() => ((kind === "category")
            ? post("torrents/removeCategories", {categories: name})
            : post("torrents/deleteTags", {tags: name})));
    }
    else if (kind === "category") {
        const record = filters.categories.get(name) ?? {};
        run(() => askFields(text("editCategory"), [
            {name: "name", label: text("categoryName"), value: name, readOnly: true},
            {name: "savepath", label: text("categorySavePath"), value: record.savePath ?? ""},
        ], ({savepath}) => post("torrents/editCategory", {category: name, savePath: savepath})));
    }
});

$("btn-new-category").addEventListener("click", () => run(() => askFields(text("newCategory"), [
    {name: "name", label: text("categoryName"), required: true},
    {name: "savepath", label: text("categorySavePath")},
], ({name, savepath}) => post("torrents/createCategory", {category: name.trim(), savePath: savepath}))));

$("btn-new-tag").addEventListener("click", () => run(() => askFields(text("newTag"), [
    {name: "tags", label: text("newTag"), required: true},
], ({tags}) => post("torrents/createTags", {tags}))));

// ---- Deleting ----

function openDelete(withFiles, hashes = list.selectedHashes()) {
    const torrents = torrentsOf(hashes);
    if (torrents.length === 0)
        return Promise.resolve();
    $("delete-question").textContent = text((torrents.length === 1) ? "deleteOne" : "deleteMany");
    replaceChildren($("delete-names"), torrents.slice(0, 10).map((torrent) => el("li", {}, torrent.name ?? torrent.hash)),
        (torrents.length > 10) ? el("li", {}, `… (${torrents.length})`) : null);
    $("delete-files").checked = withFiles;
    const dialog = $("delete-dialog");
    dialog.returnValue = "";
    dialog.showModal();
    $("delete-cancel").focus();
    return new Promise((resolve) => {
        dialog.addEventListener("close", async () => {
            if (dialog.returnValue === "confirm") {
                const deleteFiles = String($("delete-files").checked);
                // Let go of the torrents first: the details pane would
                // otherwise ask for a torrent that is gone and get a 404.
                list.select([]);
                await post("torrents/delete", {
                    hashes: joinHashes(torrents.map((torrent) => torrent.hash)),
                    deleteFiles,
                });
            }
            resolve();
        }, {once: true});
    });
}
$("delete-confirm").value = "confirm";
$("delete-cancel").addEventListener("click", () => $("delete-dialog").close(""));

// ---- Adding ----

// The add dialog's module loads when it is first opened.
let addDialog = null;
// Adding while a category is shown puts the new torrents in it.
const openAdd = async (files, links) => {
    addDialog ??= import(`./adddialog.js?v=${CACHE_ID}`).catch((e) => {
        // A later try loads it afresh.
        addDialog = null;
        throw e;
    });
    let openAddDialog;
    try {
        ({openAddDialog} = await addDialog);
    }
    catch (e) {
        toast(e.message, true);
        return undefined;
    }
    return openAddDialog({files, urls: links,
        category: ((filters.category !== ALL) && (filters.category !== NONE)) ? filters.category : ""});
};
$("btn-add").addEventListener("click", () => openAdd());
$("btn-create").addEventListener("click", () => {
    import(`./creator.js?v=${CACHE_ID}`)
        .then(({openCreator}) => openCreator())
        .catch((e) => toast(e.message, true));
});
provide("openAdd", (links) => openAdd(null, links));
list.addEventListener("add", () => openAdd());
window.addEventListener("zendrix:torrents-added", syncSoon);

// Whether a dropped line is something the add dialog can add.
const LINK_PATTERN = /^(magnet:|https?:\/\/|[0-9a-f]{40}$|[a-z2-7]{32}$)/i;
const isAddableLink = (line) => LINK_PATTERN.test(line.trim());

// Dropping .torrent files or links anywhere opens the add dialog with them.
let dragDepth = 0;
const carriesAddable = (event) => [...(event.dataTransfer?.types ?? [])]
    .some((type) => (type === "Files") || (type === "text/uri-list") || (type === "text/plain"));
document.addEventListener("dragenter", (event) => {
    if (!carriesAddable(event))
        return;
    event.preventDefault();
    ++dragDepth;
    $("drop-overlay").hidden = false;
});
document.addEventListener("dragover", (event) => {
    if (carriesAddable(event))
        event.preventDefault();
});
document.addEventListener("dragleave", () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0)
        $("drop-overlay").hidden = true;
});
document.addEventListener("drop", (event) => {
    dragDepth = 0;
    $("drop-overlay").hidden = true;
    if (!carriesAddable(event))
        return;
    event.preventDefault();
    const files = [...event.dataTransfer.files].filter((file) => file.name.toLowerCase().endsWith(".torrent"));
    const links = (event.dataTransfer.getData("text/uri-list") || event.dataTransfer.getData("text/plain") || "")
        .split(/\r?\n/).map((line) => line.trim())
        .filter(isAddableLink).join("\n");
    if (files.length || links)
        openAdd(files, links);
});

// ---- Speed limits ----

$("btn-alt-speed").addEventListener("click", () => run(async () => {
    await post("transfer/toggleSpeedLimitsMode");
    $("btn-alt-speed").setAttribute("aria-pressed", String(!serverState.use_alt_speed_limits));
}));

const openGlobalLimits = () => run(() => {
    return askFields(text("globalLimits"), [
        {name: "dl", label: text("download"), type: "number", value: asKib(serverState.dl_rate_limit)},
        {name: "ul", label: text("upload"), type: "number", value: asKib(serverState.up_rate_limit)},
    ], async ({dl, ul}) => {
        const down = kib(dl);
        const up = kib(ul);
        await post("transfer/setDownloadLimit", {limit: down});
        await post("transfer/setUploadLimit", {limit: up});
    });
});
$("status-dl").addEventListener("click", openGlobalLimits);
$("status-ul").addEventListener("click", openGlobalLimits);

// ---- Preferences, log, logout ----

$("btn-preferences").addEventListener("click", () => {
    const frame = $("preferences-frame");
    // Loaded afresh each time, so it shows what the server has now.
    frame.src = `views/preferences.html?v=${CACHE_ID}`;
    $("preferences-dialog").showModal();
});
$("preferences-close").addEventListener("click", () => $("preferences-dialog").close());
window.addEventListener("message", (event) => {
    if ((event.origin !== location.origin) || (event.data?.type !== "zendrix:preferences-saved"))
        return;
    if (event.data.reload)
        location.reload();
    else
        syncSoon();
});

$("btn-log").addEventListener("click", async () => {
    $("log-dialog").showModal();
    try {
        if (!logView) {
            const {LogView} = await import(`./logview.js?v=${CACHE_ID}`);
            logView = new LogView($("log-view"));
        }
        logView.open();
    }
    catch (e) {
        toast(e.message, true);
    }
});
$("log-dialog").addEventListener("close", () => logView?.close());
$("log-close").addEventListener("click", () => $("log-dialog").close());

$("btn-logout").addEventListener("click", async () => {
    stopped = true;
    scheduleSync(0);
    // A request still on its way would meet the ended session.
    syncAbort?.abort();
    details?.show(null);
    logView?.close();
    try {
        await post("auth/logout");
    }
    finally {
        location.reload();
    }
});

$("btn-sidebar").addEventListener("click", () => document.body.classList.toggle("sidebar-open"));
// On a phone the filters lie over the list: a tap beside them closes them.
$("content").addEventListener("pointerdown", () => document.body.classList.remove("sidebar-open"));

let textTimer = null;
$("filter-text").addEventListener("input", () => {
    clearTimeout(textTimer);
    textTimer = setTimeout(() => filters.set({text: $("filter-text").value}), 150);
});

// ---- Keyboard ----

document.addEventListener("keydown", (event) => {
    // An open menu or dialog takes every key: nothing underneath moves.
    if (openMenu) {
        if (menuKey(openMenu, event, closeMenu))
            event.preventDefault();
        return;
    }
    // A part of the page that took the key itself (the side bar's lists,
    // the details tabs) already acted on it.
    if (event.defaultPrevented || document.querySelector("dialog[open]"))
        return;
    const target = event.target;
    const typing = target.closest?.("input, textarea, select, [contenteditable]");
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (ctrl && !event.altKey && (key === "o")) {
        event.preventDefault();
        openAdd();
        return;
    }
    if (event.altKey && !ctrl && (key === "l")) {
        event.preventDefault();
        $("btn-alt-speed").click();
        return;
    }
    // The list's keys belong to the Transfers view alone.
    if (typing || (currentView() !== "transfers"))
        return;
    let handled = true;
    if (ctrl && (key === "s"))
        doAction("start");
    else if (ctrl && (key === "p"))
        doAction("stop");
    else if (ctrl && (key === "a"))
        list.selectAll();
    else if (event.key === "Delete")
        run(() => openDelete(event.shiftKey));
    else if (event.key === "ArrowDown")
        list.moveFocus(1, event.shiftKey);
    else if (event.key === "ArrowUp")
        list.moveFocus(-1, event.shiftKey);
    else if (event.key === "PageDown")
        list.moveFocus(Math.max(1, Math.floor($("torrents").clientHeight / list.rowHeight) - 1), event.shiftKey);
    else if (event.key === "PageUp")
        list.moveFocus(-Math.max(1, Math.floor($("torrents").clientHeight / list.rowHeight) - 1), event.shiftKey);
    else if (event.key === "Home")
        list.moveFocus(-list.view.length, event.shiftKey);
    else if (event.key === "End")
        list.moveFocus(list.view.length, event.shiftKey);
    else if (event.key === "/") {
        $("filter-text").focus();
        $("filter-text").select();
    }
    else if (event.key === "Escape")
        list.select([]);
    else if (isMenuKey(event)) {
        const box = ($("torrent-rows").querySelector("tr.selected") ?? $("torrents")).getBoundingClientRect();
        showTorrentMenu(box.left + 20, Math.min(box.bottom, window.innerHeight - 8));
    }
    else
        handled = false;
    if (handled)
        event.preventDefault();
});

viewEvents.addEventListener("viewfailed", ({detail}) => toast(detail.error.message, true));
startViews(VIEW_LOADERS);
sync();

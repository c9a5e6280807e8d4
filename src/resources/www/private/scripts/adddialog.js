// The add dialog: torrent files and links with every add option, defaulting
// to the preferences. Each file and each link goes in a request of its own,
// so that each gets its own outcome: added, already in the list (named), or
// failed with the reason the server logged for that source alone.
"use strict";

import {ApiError, ConnectionLost, getJson, joinHashes, postDated} from "./api.js?v=${CACHEID}";
import {el, fill, replaceChildren, tr} from "./dom.js?v=${CACHEID}";
import {toast} from "./dialogs.js?v=${CACHEID}";
import {chooseFolder} from "./folderchooser.js?v=${CACHEID}";
import {shareLimitFields} from "./sharelimits.js?v=${CACHEID}";
import {describeLink, describeTorrentFile} from "./torrentfile.js?v=${CACHEID}";


const T = Object.freeze({
    title: tr(String.raw`ZDX_TR(Add torrents)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    files: tr(String.raw`ZDX_TR(Torrent files)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    urls: tr(String.raw`ZDX_TR(Magnet links or URLs, one per line)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    savePath: tr(String.raw`ZDX_TR(Save path)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    browse: tr(String.raw`ZDX_TR(Browse…)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    chooseSavePath: tr(String.raw`ZDX_TR(Choose the save path)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    useDownloadPath: tr(String.raw`ZDX_TR(Keep incomplete torrents in:)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    chooseDownloadPath: tr(String.raw`ZDX_TR(Choose the path for incomplete torrents)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    management: tr(String.raw`ZDX_TR(Torrent management mode)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    manual: tr(String.raw`ZDX_TR(Manual)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    automatic: tr(String.raw`ZDX_TR(Automatic)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    category: tr(String.raw`ZDX_TR(Category)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    tags: tr(String.raw`ZDX_TR(Tags (comma-separated))ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    rename: tr(String.raw`ZDX_TR(Rename torrent)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    layout: tr(String.raw`ZDX_TR(Content layout)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    layoutOriginal: tr(String.raw`ZDX_TR(Original)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    layoutSubfolder: tr(String.raw`ZDX_TR(Create subfolder)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    layoutNoSubfolder: tr(String.raw`ZDX_TR(Don't create subfolder)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    stopCondition: tr(String.raw`ZDX_TR(Stop condition)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    stopNone: tr(String.raw`ZDX_TR(None)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    stopMetadata: tr(String.raw`ZDX_TR(Metadata received)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    stopChecked: tr(String.raw`ZDX_TR(Files checked)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    start: tr(String.raw`ZDX_TR(Start torrent)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    topOfQueue: tr(String.raw`ZDX_TR(Add to top of queue)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    skipCheck: tr(String.raw`ZDX_TR(Skip hash check)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    sequential: tr(String.raw`ZDX_TR(Download in sequential order)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    firstLast: tr(String.raw`ZDX_TR(Download first and last pieces first)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    limits: tr(String.raw`ZDX_TR(Limits)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    dlLimit: tr(String.raw`ZDX_TR(Download limit (KiB/s, 0 = none))ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    upLimit: tr(String.raw`ZDX_TR(Upload limit (KiB/s, 0 = none))ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    cancel: tr(String.raw`ZDX_TR(Cancel)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    close: tr(String.raw`ZDX_TR(Close)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    add: tr(String.raw`ZDX_TR(Add)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    nothing: tr(String.raw`ZDX_TR(Choose a torrent file or enter a link.)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    invalidNumber: tr(String.raw`ZDX_TR(Enter a number of 0 or more.)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    results: tr(String.raw`ZDX_TR(Results)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    added: tr(String.raw`ZDX_TR(Added)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    addedAll: tr(String.raw`ZDX_TR(Torrents added.)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    duplicate: tr(String.raw`ZDX_TR(Already in the list: %1)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    failed: tr(String.raw`ZDX_TR(Failed: %1)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    failedNoReason: tr(String.raw`ZDX_TR(The torrent could not be added.)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    downloading: tr(String.raw`ZDX_TR(Downloading the torrent file…)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    downloadingToast: tr(String.raw`ZDX_TR(Downloading the torrent file: %1)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    laterFailure: tr(String.raw`ZDX_TR(%1 could not be added: %2)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    laterDuplicate: tr(String.raw`ZDX_TR(%1 is already in the list: %2)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    serverLost: tr(String.raw`ZDX_TR(Connection to the server lost)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
    adding: tr(String.raw`ZDX_TR(Adding…)ZDX_TR[CONTEXT=AddNewTorrentDialog]`),
});

// A link whose download goes on after the answer is watched in the log
// this long for the line that names it.
const WATCH_MS = 5 * 60 * 1000;
const WATCH_INTERVAL_MS = 2000;

let dialog = null;
let ui = null;
let busy = false;
// The id of the newest log message this page has read, and the latest
// messages, which every source still waiting for its outcome looks through.
let logCursor = -1;
let recentLog = [];
const RECENT_LOG = 1000;

function check(id, label, checked = false) {
    const input = el("input", {type: "checkbox", id, checked});
    return {input, node: el("label", {className: "check", htmlFor: id}, input, ` ${label}`)};
}

function select(id, options) {
    return el("select", {id}, options.map(([value, label]) => el("option", {value}, label)));
}

function pathField(id, label, chooserTitle) {
    const input = el("input", {type: "text", id, autocomplete: "off", spellcheck: false});
    const button = el("button", {type: "button", className: "secondary", id: `${id}-browse`,
        attrs: {"aria-label": `${chooserTitle}`}, title: chooserTitle}, T.browse);
    button.addEventListener("click", async () => {
        const chosen = await chooseFolder({title: chooserTitle, start: input.value, mode: "folder"});
        if (chosen !== null)
            input.value = chosen;
        input.focus();
    });
    return {input, button, row: el("div", {className: "field-row"}, input, button)};
}

function build() {
    const files = el("input", {type: "file", id: "add-files", accept: ".torrent,application/x-bittorrent", multiple: true});
    const urls = el("textarea", {id: "add-urls", rows: 3, spellcheck: false});
    const savePath = pathField("add-savepath", T.savePath, T.chooseSavePath);
    const useDownloadPath = check("add-use-download-path", T.useDownloadPath);
    const downloadPath = pathField("add-download-path", T.useDownloadPath, T.chooseDownloadPath);
    downloadPath.input.setAttribute("aria-label", T.useDownloadPath);
    const management = select("add-autotmm", [["false", T.manual], ["true", T.automatic]]);
    const category = el("input", {type: "text", id: "add-category", autocomplete: "off"});
    const categoryList = el("datalist", {id: "add-category-names"});
    category.setAttribute("list", categoryList.id);
    const tags = el("input", {type: "text", id: "add-tags", autocomplete: "off"});
    const rename = el("input", {type: "text", id: "add-rename", autocomplete: "off"});
    const layout = select("add-content-layout", [["Original", T.layoutOriginal], ["Subfolder", T.layoutSubfolder],
        ["NoSubfolder", T.layoutNoSubfolder]]);
    const stopCondition = select("add-stop-condition", [["None", T.stopNone], ["MetadataReceived", T.stopMetadata],
        ["FilesChecked", T.stopChecked]]);
    const start = check("add-start", T.start, true);
    const top = check("add-top", T.topOfQueue);
    const skip = check("add-skip-check", T.skipCheck);
    const sequential = check("add-sequential", T.sequential);
    const firstLast = check("add-first-last", T.firstLast);
    const dlLimit = el("input", {type: "number", id: "add-dl-limit", min: "0", step: "1", value: "0"});
    const upLimit = el("input", {type: "number", id: "add-up-limit", min: "0", step: "1", value: "0"});
    const shareLimits = shareLimitFields("add");
    const results = el("ul", {id: "add-results", className: "add-results", attrs: {"aria-label": T.results}});
    const error = el("p", {className: "error", id: "add-error", attrs: {role: "alert"}});
    const status = el("p", {className: "muted", id: "add-status", attrs: {role: "status"}});
    const cancel = el("button", {type: "button", id: "add-cancel", className: "secondary"}, T.cancel);
    const submit = el("button", {type: "submit", id: "add-submit"}, T.add);
    const labelled = (input, label) => [el("label", {htmlFor: input.id}, label), input];

    const form = el("form", {method: "dialog", id: "add-form"},
        el("h2", {id: "add-title"}, T.title),
        labelled(files, T.files),
        labelled(urls, T.urls),
        status, results, error,
        el("div", {className: "add-grid"},
            el("div", null, labelled(management, T.management)),
            el("div", null, labelled(category, T.category), categoryList)),
        el("label", {htmlFor: savePath.input.id}, T.savePath), savePath.row,
        useDownloadPath.node, downloadPath.row,
        el("div", {className: "add-grid"},
            el("div", null, labelled(tags, T.tags)),
            el("div", null, labelled(rename, T.rename)),
            el("div", null, labelled(layout, T.layout)),
            el("div", null, labelled(stopCondition, T.stopCondition))),
        el("div", {className: "add-checks"}, start.node, top.node, skip.node, sequential.node, firstLast.node),
        el("details", {id: "add-limits"}, el("summary", null, T.limits),
            el("div", {className: "add-grid"},
                el("div", null, labelled(dlLimit, T.dlLimit)),
                el("div", null, labelled(upLimit, T.upLimit))),
            shareLimits.node),
        el("div", {className: "buttons"}, cancel, submit));
    dialog = el("dialog", {id: "add-dialog", className: "add-dialog", attrs: {"aria-labelledby": "add-title"}}, form);
    document.body.append(dialog);

    const syncPaths = () => {
        const automatic = management.value === "true";
        savePath.input.disabled = automatic;
        savePath.button.disabled = automatic;
        useDownloadPath.input.disabled = automatic;
        downloadPath.input.disabled = automatic || !useDownloadPath.input.checked;
        downloadPath.button.disabled = downloadPath.input.disabled;
    };
    management.addEventListener("change", syncPaths);
    useDownloadPath.input.addEventListener("change", syncPaths);
    cancel.addEventListener("click", () => dialog.close());
    dialog.addEventListener("cancel", (event) => {
        // Closing while sources are on their way would hide their outcomes.
        if (busy)
            event.preventDefault();
    });
    form.addEventListener("submit", (event) => {
        event.preventDefault();
        submitAdd();
    });

    ui = {form, files, urls, savePath, useDownloadPath, downloadPath, management, category, categoryList, tags,
        rename, layout, stopCondition, start, top, skip, sequential, firstLast, dlLimit, upLimit, shareLimits,
        results, error, status, cancel, submit, syncPaths};
}

// Fills in the defaults from the preferences; the dialog opens at once and
// takes them when they come.
async function loadDefaults(category) {
    const [preferences, categories] = await Promise.all([
        getJson("app/preferences").catch(() => ({})),
        getJson("torrents/categories").catch(() => ({})),
    ]);
    const p = preferences;
    if (p.save_path !== undefined)
        ui.savePath.input.value = String(p.save_path);
    ui.useDownloadPath.input.checked = Boolean(p.temp_path_enabled);
    ui.downloadPath.input.value = String(p.temp_path ?? "");
    ui.management.value = String(Boolean(p.auto_tmm_enabled));
    if (p.torrent_content_layout)
        ui.layout.value = p.torrent_content_layout;
    if (p.torrent_stop_condition)
        ui.stopCondition.value = p.torrent_stop_condition;
    ui.start.input.checked = !p.add_stopped_enabled;
    ui.top.input.checked = Boolean(p.add_to_top_of_queue);
    replaceChildren(ui.categoryList, Object.keys(categories).sort().map((name) => el("option", {value: name})));
    if (category && categories[category]) {
        ui.category.value = category;
        const categoryPath = categories[category].savePath;
        if (categoryPath && (ui.management.value !== "true"))
            ui.savePath.input.value = categoryPath;
    }
    ui.syncPaths();
}

// Opens the dialog. urls: links to put in (one a line, or an array); files:
// .torrent File objects; category: the category the new torrents go in.
// Resolves once the dialog is shown.
export async function openAddDialog({urls = "", files = [], category = ""} = {}) {
    if (!dialog)
        build();
    if (dialog.open) {
        // Another view asking while it is open adds its links to the list.
        appendLinks(urls);
        return;
    }
    ui.form.reset();
    ui.shareLimits.set({});
    replaceChildren(ui.results);
    ui.error.textContent = "";
    ui.status.textContent = "";
    if (files?.length) {
        const transfer = new DataTransfer();
        for (const file of files)
            transfer.items.add(file);
        ui.files.files = transfer.files;
    }
    appendLinks(urls);
    ui.category.value = category ?? "";
    ui.syncPaths();
    dialog.showModal();
    (files?.length || ui.urls.value ? ui.submit : ui.urls).focus();
    await loadDefaults(category).catch(() => {});
}

function appendLinks(urls) {
    const links = (Array.isArray(urls) ? urls : String(urls ?? "").split(/\r?\n/)).map((line) => String(line).trim())
        .filter(Boolean);
    if (links.length === 0)
        return;
    const present = ui.urls.value.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
    ui.urls.value = [...present, ...links.filter((link) => !present.includes(link))].join("\n");
}

function kibPerSecond(input) {
    const value = Number(input.value);
    if ((input.value.trim() !== "") && (!Number.isFinite(value) || (value < 0))) {
        input.focus();
        throw new Error(T.invalidNumber);
    }
    return (value > 0) ? Math.round(value * 1024) : 0;
}

// The options every source of one submit goes with.
function options() {
    const automatic = ui.management.value === "true";
    const fields = {
        autoTMM: String(automatic),
        category: ui.category.value.trim(),
        tags: ui.tags.value.trim(),
        rename: ui.rename.value.trim(),
        contentLayout: ui.layout.value,
        stopCondition: ui.stopCondition.value,
        stopped: String(!ui.start.input.checked),
        addToTopOfQueue: String(ui.top.input.checked),
        skip_checking: String(ui.skip.input.checked),
        sequentialDownload: String(ui.sequential.input.checked),
        firstLastPiecePrio: String(ui.firstLast.input.checked),
        dlLimit: kibPerSecond(ui.dlLimit) || -1,
        upLimit: kibPerSecond(ui.upLimit) || -1,
        ...ui.shareLimits.values(),
    };
    if (!automatic) {
        fields.savepath = ui.savePath.input.value.trim();
        fields.useDownloadPath = String(ui.useDownloadPath.input.checked);
        if (ui.useDownloadPath.input.checked)
            fields.downloadPath = ui.downloadPath.input.value.trim();
    }
    return fields;
}

// The log messages written since the last read.
async function readLog() {
    const messages = await getJson("log/main", {last_known_id: logCursor, info: false});
    if (messages.length > 0)
        logCursor = messages[messages.length - 1].id;
    recentLog = recentLog.concat(messages).slice(-RECENT_LOG);
}

// The messages written after the one with the id given.
const logSince = (id) => recentLog.filter((message) => message.id > id);

// What the log says about one source: {kind: "duplicate", name} or
// {kind: "failed", reason}, or null when no line names it.
function outcomeInLog(messages, source) {
    for (const {message} of messages) {
        const line = String(message);
        if (!line.includes(source))
            continue;
        const duplicate = /Existing torrent: (.*)\. Result: /.exec(line);
        if (duplicate)
            return {kind: "duplicate", name: duplicate[1]};
        const failure = /Reason: "(.*)"$/.exec(line);
        if (failure)
            return {kind: "failed", reason: failure[1]};
    }
    return null;
}

async function torrentNamed(ids) {
    if (ids.length === 0)
        return null;
    const records = await getJson("torrents/info", {hashes: joinHashes(ids)}).catch(() => []);
    return records[0] ?? null;
}

// Sends one source and tells its outcome: {kind: "added"|"duplicate"|"failed"|"pending", text}.
async function addOne(source, fields) {
    const form = new FormData();
    for (const [name, value] of Object.entries(fields)) {
        if (value !== "")
            form.append(name, String(value));
    }
    let described;
    if (source.file) {
        form.append("torrents", source.file, source.file.name);
        described = await describeTorrentFile(source.file);
    }
    else {
        form.append("urls", source.link);
        described = describeLink(source.link);
    }
    const logFrom = logCursor;
    let answer;
    try {
        answer = (await postDated("torrents/add", form)).text.trim();
    }
    catch (e) {
        if (e instanceof ConnectionLost)
            throw e;
        return {kind: "failed", text: fill(T.failed, (e instanceof ApiError) ? e.message : String(e))};
    }
    await readLog().catch(() => {});
    const named = source.link ? outcomeInLog(logSince(logFrom), source.link) : null;
    if (answer === "Ok.") {
        if (source.link && !described.ids.length && /^https?:/i.test(source.link))
            return {kind: "pending", text: T.downloading, logFrom};
        return {kind: "added", text: T.added};
    }
    if (named?.kind === "duplicate")
        return {kind: "duplicate", text: fill(T.duplicate, named.name)};
    const existing = await torrentNamed(described.ids);
    if (existing)
        return {kind: "duplicate", text: fill(T.duplicate, existing.name ?? existing.hash)};
    return {kind: "failed", text: fill(T.failed, named?.reason ?? T.failedNoReason)};
}

function resultRow(label) {
    const outcome = el("span", {className: "outcome"}, T.adding);
    const row = el("li", {className: "pending"}, el("span", {className: "source", title: label}, label), outcome);
    ui.results.append(row);
    return {row, outcome};
}

function showOutcome(view, result) {
    view.row.className = result.kind;
    view.outcome.textContent = result.text;
}

async function submitAdd() {
    if (busy)
        return;
    ui.error.textContent = "";
    const links = ui.urls.value.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
    const files = [...ui.files.files];
    if ((links.length === 0) && (files.length === 0)) {
        ui.error.textContent = T.nothing;
        return;
    }
    let fields;
    try {
        fields = options();
    }
    catch (e) {
        ui.error.textContent = e.message;
        return;
    }
    busy = true;
    ui.submit.disabled = true;
    replaceChildren(ui.results);
    const sources = [...files.map((file) => ({file, label: file.name})), ...links.map((link) => ({link, label: link}))];
    const outcomes = [];
    try {
        // The log cursor first, so that the lines of this add are the new ones.
        if (logCursor < 0)
            await readLog().catch(() => {});
        for (const source of sources) {
            const view = resultRow(source.label);
            view.row.scrollIntoView({block: "nearest"});
            const result = await addOne(source, fields);
            showOutcome(view, result);
            outcomes.push({source, result, view});
        }
    }
    catch (e) {
        ui.error.textContent = (e instanceof ConnectionLost) ? T.serverLost : e.message;
    }
    finally {
        busy = false;
        ui.submit.disabled = false;
    }
    if (outcomes.some(({result}) => (result.kind === "added") || (result.kind === "pending")))
        window.dispatchEvent(new CustomEvent("zendrix:torrents-added"));
    const pending = outcomes.filter(({result}) => result.kind === "pending");
    for (const {source, view, result} of pending)
        watchLink(source.link, view, result.logFrom);
    // What went in leaves the form; what did not stays there to mend or retry.
    const kept = outcomes.filter(({result}) => result.kind === "failed").map(({source}) => source);
    const unsent = sources.slice(outcomes.length);
    const transfer = new DataTransfer();
    for (const source of [...kept, ...unsent].filter((item) => item.file))
        transfer.items.add(source.file);
    ui.files.files = transfer.files;
    ui.urls.value = [...kept, ...unsent].filter((item) => item.link).map((item) => item.link).join("\n");
    if ((outcomes.length === sources.length) && outcomes.every(({result}) => result.kind !== "failed"
        && result.kind !== "duplicate")) {
        dialog.close();
        if (outcomes.some(({result}) => result.kind === "added"))
            toast(T.addedAll);
        for (const {source} of pending)
            toast(fill(T.downloadingToast, source.link));
        return;
    }
    ui.cancel.textContent = T.close;
    ui.status.textContent = "";
}

// A web link is downloaded after the answer: its failure, or finding the
// torrent already in the list, is reported when the log tells it.
const watched = new Map();
let watchTimer = null;

function watchLink(link, view, logFrom) {
    watched.set(link, {view, logFrom, until: Date.now() + WATCH_MS});
    if (watchTimer === null)
        watchTimer = setTimeout(pollWatched, WATCH_INTERVAL_MS);
}

async function pollWatched() {
    watchTimer = null;
    const read = await readLog().then(() => true, () => false);
    if (read) {
        for (const [link, {view, logFrom}] of watched) {
            const found = outcomeInLog(logSince(logFrom), link);
            if (!found)
                continue;
            watched.delete(link);
            if (found.kind === "duplicate") {
                showOutcome(view, {kind: "duplicate", text: fill(T.duplicate, found.name)});
                toast(fill(T.laterDuplicate, link, found.name), true);
            }
            else {
                showOutcome(view, {kind: "failed", text: fill(T.failed, found.reason)});
                toast(fill(T.laterFailure, link, found.reason), true);
            }
        }
    }
    const now = Date.now();
    for (const [link, {until, view}] of watched) {
        if (now > until) {
            watched.delete(link);
            view.outcome.textContent = "";
        }
    }
    if (watched.size > 0)
        watchTimer = setTimeout(pollWatched, WATCH_INTERVAL_MS);
}

// The torrent creator: a dialog with the new torrent's source and options,
// and the list of creation tasks the server holds, with their state and
// progress, the finished .torrent to download and a delete button each.
"use strict";

import {ConnectionLost, getJson, post, postDated} from "./api.js?v=${CACHEID}";
import {el, replaceChildren} from "./dom.js?v=${CACHEID}";
import {formatSize} from "./format.js?v=${CACHEID}";

const tr = (translated) => translated.replaceAll("&#34;", "\"");

const T = Object.freeze({
    title: tr(String.raw`ZDX_TR(Create torrent)ZDX_TR[CONTEXT=TorrentCreator]`),
    source: tr(String.raw`ZDX_TR(File or folder to share (on the server))ZDX_TR[CONTEXT=TorrentCreator]`),
    choose: tr(String.raw`ZDX_TR(Choose…)ZDX_TR[CONTEXT=TorrentCreator]`),
    chooseSource: tr(String.raw`ZDX_TR(Choose the file or folder to share)ZDX_TR[CONTEXT=TorrentCreator]`),
    format: tr(String.raw`ZDX_TR(Torrent format)ZDX_TR[CONTEXT=TorrentCreator]`),
    hybrid: tr(String.raw`ZDX_TR(Hybrid (v1 and v2))ZDX_TR[CONTEXT=TorrentCreator]`),
    v1: tr(String.raw`ZDX_TR(v1)ZDX_TR[CONTEXT=TorrentCreator]`),
    v2: tr(String.raw`ZDX_TR(v2)ZDX_TR[CONTEXT=TorrentCreator]`),
    pieceSize: tr(String.raw`ZDX_TR(Piece size)ZDX_TR[CONTEXT=TorrentCreator]`),
    auto: tr(String.raw`ZDX_TR(Auto)ZDX_TR[CONTEXT=TorrentCreator]`),
    private: tr(String.raw`ZDX_TR(Private torrent (won't distribute on DHT network))ZDX_TR[CONTEXT=TorrentCreator]`),
    startSeeding: tr(String.raw`ZDX_TR(Start seeding immediately)ZDX_TR[CONTEXT=TorrentCreator]`),
    ignoreLimits: tr(String.raw`ZDX_TR(Ignore share ratio limits for this torrent)ZDX_TR[CONTEXT=TorrentCreator]`),
    trackers: tr(String.raw`ZDX_TR(Tracker URLs (one per line, a blank line between tiers))ZDX_TR[CONTEXT=TorrentCreator]`),
    webSeeds: tr(String.raw`ZDX_TR(Web seed URLs (one per line))ZDX_TR[CONTEXT=TorrentCreator]`),
    comment: tr(String.raw`ZDX_TR(Comment)ZDX_TR[CONTEXT=TorrentCreator]`),
    sourceField: tr(String.raw`ZDX_TR(Source)ZDX_TR[CONTEXT=TorrentCreator]`),
    create: tr(String.raw`ZDX_TR(Create)ZDX_TR[CONTEXT=TorrentCreator]`),
    close: tr(String.raw`ZDX_TR(Close)ZDX_TR[CONTEXT=TorrentCreator]`),
    content: tr(String.raw`ZDX_TR(Content)ZDX_TR[CONTEXT=TorrentCreator]`),
    tasks: tr(String.raw`ZDX_TR(Creation tasks)ZDX_TR[CONTEXT=TorrentCreator]`),
    noTasks: tr(String.raw`ZDX_TR(No torrents are being created.)ZDX_TR[CONTEXT=TorrentCreator]`),
    status: tr(String.raw`ZDX_TR(Status)ZDX_TR[CONTEXT=TorrentCreator]`),
    added: tr(String.raw`ZDX_TR(Added)ZDX_TR[CONTEXT=TorrentCreator]`),
    download: tr(String.raw`ZDX_TR(Download .torrent)ZDX_TR[CONTEXT=TorrentCreator]`),
    downloadOne: tr(String.raw`ZDX_TR(Download the .torrent of %1)ZDX_TR[CONTEXT=TorrentCreator]`),
    delete: tr(String.raw`ZDX_TR(Delete)ZDX_TR[CONTEXT=TorrentCreator]`),
    deleteOne: tr(String.raw`ZDX_TR(Delete the task of %1)ZDX_TR[CONTEXT=TorrentCreator]`),
    created: tr(String.raw`ZDX_TR(The torrent is being created.)ZDX_TR[CONTEXT=TorrentCreator]`),
    needSource: tr(String.raw`ZDX_TR(Enter the path of the file or folder to share.)ZDX_TR[CONTEXT=TorrentCreator]`),
    Queued: tr(String.raw`ZDX_TR(Queued)ZDX_TR[CONTEXT=TorrentCreator]`),
    Running: tr(String.raw`ZDX_TR(Running)ZDX_TR[CONTEXT=TorrentCreator]`),
    Finished: tr(String.raw`ZDX_TR(Finished)ZDX_TR[CONTEXT=TorrentCreator]`),
    Failed: tr(String.raw`ZDX_TR(Failed)ZDX_TR[CONTEXT=TorrentCreator]`),
    serverLost: tr(String.raw`ZDX_TR(Connection to the server lost; retrying…)ZDX_TR[CONTEXT=StatusBar]`),
});

// The sizes the server takes: 0 (its choice) or a power of two from 16 KiB
// to 256 MiB.
const PIECE_SIZES = Array.from({length: 15}, (_, i) => 16384 * (2 ** i));
const BUSY_POLL_MS = 1000;
const IDLE_POLL_MS = 5000;

const messageOf = (e) => ((e instanceof ConnectionLost) ? T.serverLost : e.message);

// Tracker lines become the "trackers" parameter: one entry per URL and an
// empty entry where a blank line starts the next tier (several blank lines
// count as one; blank lines at the ends start nothing).
export function trackersParam(textValue) {
    const entries = [];
    let tierBreak = false;
    for (const line of textValue.split(/\r?\n/)) {
        const url = line.trim();
        if (!url) {
            tierBreak = entries.length > 0;
            continue;
        }
        if (tierBreak)
            entries.push("");
        tierBreak = false;
        entries.push(url);
    }
    return entries.join("|");
}

export const urlSeedsParam = (textValue) => textValue.split(/\r?\n/).map((line) => line.trim()).filter(Boolean).join("|");

// How many polls a finished task may wait for its torrent to appear.
const LIMIT_TRIES = 20;

// The last part of a path, for a task's short name.
const baseName = (path) => path.replace(/[/\\]+$/, "").split(/[/\\]/).pop() || path;

export class CreatorDialog {
    #dialog;
    #fields;
    #error;
    #taskRows;
    #pollTimer = null;
    #tasks = [];
    // Tasks whose torrent is to seed without share limits: id -> {tries
    // left, the server's clock when the task was made (ms)}.
    #unlimited = new Map();

    constructor() {
        const f = {
            source: el("input", {type: "text", id: "creator-source", autocomplete: "off", spellcheck: false, required: true}),
            format: el("select", {id: "creator-format"},
                el("option", {value: "hybrid"}, T.hybrid), el("option", {value: "v1"}, T.v1), el("option", {value: "v2"}, T.v2)),
            pieceSize: el("select", {id: "creator-piece-size"},
                el("option", {value: "0"}, T.auto), PIECE_SIZES.map((size) => el("option", {value: String(size)}, formatSize(size)))),
            private: el("input", {type: "checkbox", id: "creator-private"}),
            startSeeding: el("input", {type: "checkbox", id: "creator-start-seeding", checked: true,
                onchange: () => this.#updateFlags()}),
            ignoreLimits: el("input", {type: "checkbox", id: "creator-ignore-limits"}),
            trackers: el("textarea", {id: "creator-trackers", rows: 3, spellcheck: false}),
            urlSeeds: el("textarea", {id: "creator-url-seeds", rows: 2, spellcheck: false}),
            comment: el("input", {type: "text", id: "creator-comment", autocomplete: "off"}),
            sourceField: el("input", {type: "text", id: "creator-source-field", autocomplete: "off"}),
        };
        this.#fields = f;
        const chooser = el("button", {type: "button", id: "creator-choose", className: "secondary",
            onclick: () => this.#choose()}, T.choose);
        this.#error = el("p", {className: "error", id: "creator-error", attrs: {role: "alert"}});
        this.#taskRows = el("tbody", {id: "creator-tasks"});
        const form = el("form", {id: "creator-form", onsubmit: (event) => {
            event.preventDefault();
            this.create();
        }},
        el("label", {htmlFor: f.source.id}, T.source), el("div", {className: "field-row"}, f.source, chooser),
        el("div", {className: "creator-pair"},
            el("div", {}, el("label", {htmlFor: f.format.id}, T.format), f.format),
            el("div", {}, el("label", {htmlFor: f.pieceSize.id}, T.pieceSize), f.pieceSize)),
        el("label", {className: "check"}, f.private, T.private),
        el("label", {className: "check"}, f.startSeeding, T.startSeeding),
        el("label", {className: "check indented"}, f.ignoreLimits, T.ignoreLimits),
        el("label", {htmlFor: f.trackers.id}, T.trackers), f.trackers,
        el("label", {htmlFor: f.urlSeeds.id}, T.webSeeds), f.urlSeeds,
        el("label", {htmlFor: f.comment.id}, T.comment), f.comment,
        el("label", {htmlFor: f.sourceField.id}, T.sourceField), f.sourceField,
        this.#error,
        el("div", {className: "buttons"},
            el("button", {type: "button", className: "secondary", id: "creator-close", onclick: () => this.close()}, T.close),
            el("button", {type: "submit", id: "creator-create"}, T.create)));
        this.#dialog = el("dialog", {id: "creator-dialog", className: "large", attrs: {"aria-labelledby": "creator-title"}},
            el("div", {className: "dialog-head"}, el("h2", {id: "creator-title"}, T.title)),
            el("div", {className: "creator-body"},
                form,
                el("section", {className: "creator-tasks", attrs: {"aria-labelledby": "creator-tasks-title"}},
                    el("h3", {id: "creator-tasks-title"}, T.tasks),
                    el("div", {className: "creator-tasks-box"},
                        el("table", {id: "creator-task-table"},
                            el("thead", {}, el("tr", {},
                                el("th", {}, T.content), el("th", {}, T.format), el("th", {}, T.status),
                                el("th", {}, el("span", {className: "visually-hidden"}, T.download)))),
                            this.#taskRows)))));
        this.#dialog.addEventListener("close", () => this.#stopPolling());
        document.body.append(this.#dialog);
    }

    get element() {
        return this.#dialog;
    }

    open() {
        this.#error.textContent = "";
        if (!this.#dialog.open)
            this.#dialog.showModal();
        this.#fields.source.focus();
        this.#poll();
    }

    close() {
        if (this.#dialog.open)
            this.#dialog.close();
    }

    async #choose() {
        try {
            const {chooseFolder} = await import("./folderchooser.js?v=${CACHEID}");
            const path = await chooseFolder({title: T.chooseSource, start: this.#fields.source.value, mode: "any"});
            if (path)
                this.#fields.source.value = path;
        }
        catch (e) {
            this.#error.textContent = messageOf(e);
        }
        this.#fields.source.focus();
    }

    async create() {
        const f = this.#fields;
        const sourcePath = f.source.value.trim();
        if (!sourcePath) {
            this.#error.textContent = T.needSource;
            f.source.focus();
            return;
        }
        this.#error.textContent = "";
        const params = {
            sourcePath,
            format: f.format.value,
            pieceSize: f.pieceSize.value,
            private: f.private.checked,
            startSeeding: f.startSeeding.checked,
            trackers: trackersParam(f.trackers.value),
            urlSeeds: urlSeedsParam(f.urlSeeds.value),
            comment: f.comment.value,
            source: f.sourceField.value,
        };
        const button = document.getElementById("creator-create");
        button.disabled = true;
        try {
            const answer = await postDated("torrentcreator/addTask", params);
            if (f.startSeeding.checked && f.ignoreLimits.checked)
                this.#unlimited.set(JSON.parse(answer.text).taskID, {tries: LIMIT_TRIES, since: answer.date});
        }
        catch (e) {
            this.#error.textContent = messageOf(e);
            return;
        }
        finally {
            button.disabled = false;
        }
        this.#poll();
    }

    // Share limits go with seeding only.
    #updateFlags() {
        this.#fields.ignoreLimits.disabled = !this.#fields.startSeeding.checked;
    }

    // Once the torrent of a task that seeds without limits is in the list,
    // its limits are lifted. It is the torrent of that content added since
    // the task was made (the server seeds the source in place).
    async #liftLimits() {
        for (const task of this.#tasks) {
            const wanted = this.#unlimited.get(task.taskID);
            if (!wanted || (task.status === "Queued") || (task.status === "Running"))
                continue;
            if ((task.status === "Failed") || (wanted.tries <= 0)) {
                this.#unlimited.delete(task.taskID);
                continue;
            }
            --wanted.tries;
            try {
                const newest = await getJson("torrents/info", {sort: "added_on", reverse: true, limit: 50});
                const since = Number.isFinite(wanted.since) ? (wanted.since - 2000) : 0;
                const torrent = newest.find((record) => (record.content_path === task.sourcePath)
                    && ((record.added_on * 1000) >= since));
                if (!torrent)
                    continue;
                await post("torrents/setShareLimits", {hashes: torrent.hash, ratioLimit: -1, seedingTimeLimit: -1,
                    inactiveSeedingTimeLimit: -1});
                this.#unlimited.delete(task.taskID);
            }
            catch (e) {
                this.#error.textContent = messageOf(e);
            }
        }
    }

    async #delete(taskID) {
        try {
            await post("torrentcreator/deleteTask", {taskID});
        }
        catch (e) {
            this.#error.textContent = messageOf(e);
        }
        this.#poll();
    }

    #stopPolling() {
        clearTimeout(this.#pollTimer);
        this.#pollTimer = null;
    }

    async #poll() {
        this.#stopPolling();
        let busy = false;
        try {
            this.#tasks = await getJson("torrentcreator/status");
            busy = this.#tasks.some((task) => (task.status === "Queued") || (task.status === "Running"))
                || (this.#unlimited.size > 0);
            this.#render();
            await this.#liftLimits();
        }
        catch (e) {
            this.#error.textContent = messageOf(e);
        }
        if (this.#dialog.open)
            this.#pollTimer = setTimeout(() => this.#poll(), busy ? BUSY_POLL_MS : IDLE_POLL_MS);
    }

    #render() {
        if (this.#tasks.length === 0) {
            replaceChildren(this.#taskRows, el("tr", {}, el("td", {colSpan: 4, className: "empty"}, T.noTasks)));
            return;
        }
        // Newest first: the task just made is at the top.
        const tasks = [...this.#tasks].sort((a, b) => Date.parse(b.timeAdded) - Date.parse(a.timeAdded));
        replaceChildren(this.#taskRows, tasks.map((task) => {
            const name = baseName(task.sourcePath);
            const state = el("td", {className: "state"});
            if (task.status === "Running") {
                const percent = Number(task.progress ?? 0);
                const fill = el("div", {className: "bar-fill"});
                fill.style.width = `${percent}%`;
                state.append(el("div", {className: "bar", attrs: {role: "progressbar", "aria-valuemin": 0, "aria-valuemax": 100,
                    "aria-valuenow": percent, "aria-label": T.Running}}, fill, el("span", {className: "bar-text"}, `${percent}%`)));
            }
            else
                state.append(el("span", {className: `task-${task.status}`}, T[task.status] ?? task.status));
            if (task.errorMessage)
                state.append(el("div", {className: "error task-error"}, task.errorMessage));
            const actions = el("div", {className: "task-actions"});
            if (task.status === "Finished") {
                const href = new URL(`api/v2/torrentcreator/torrentFile?taskID=${encodeURIComponent(task.taskID)}`,
                    document.baseURI).href;
                actions.append(el("a", {href, download: `${name}.torrent`, className: "button-link",
                    attrs: {"aria-label": T.downloadOne.replace("%1", name)}}, T.download));
            }
            actions.append(el("button", {type: "button", className: "secondary", dataset: {action: "delete"},
                attrs: {"aria-label": T.deleteOne.replace("%1", name)}, onclick: () => this.#delete(task.taskID)}, T.delete));
            const pieceText = (task.pieceSize > 0) ? formatSize(task.pieceSize) : T.auto;
            return el("tr", {dataset: {task: task.taskID, status: task.status}},
                el("td", {className: "task-source", title: task.sourcePath}, name,
                    el("div", {className: "muted"}, task.sourcePath)),
                el("td", {}, task.format, el("div", {className: "muted"}, pieceText)),
                state, el("td", {className: "actions"}, actions));
        }));
    }
}

let dialog = null;

// Opens the creator (made on first use).
export function openCreator() {
    dialog ??= new CreatorDialog();
    dialog.open();
    return dialog;
}

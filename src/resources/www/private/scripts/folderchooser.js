// A dialog to pick a folder (or a file) on the server's disk, walking its
// folders through app/getDirectoryContent. The path stays editable as text,
// so a folder that does not exist yet can still be named.
"use strict";

import {ApiError, getJson, getText} from "./api.js?v=${CACHEID}";
import {el, replaceChildren, tr} from "./dom.js?v=${CACHEID}";


const T = Object.freeze({
    path: tr(String.raw`ZDX_TR(Path)ZDX_TR[CONTEXT=FolderChooser]`),
    up: tr(String.raw`ZDX_TR(Parent folder)ZDX_TR[CONTEXT=FolderChooser]`),
    go: tr(String.raw`ZDX_TR(Open)ZDX_TR[CONTEXT=FolderChooser]`),
    entries: tr(String.raw`ZDX_TR(Contents)ZDX_TR[CONTEXT=FolderChooser]`),
    empty: tr(String.raw`ZDX_TR(This folder is empty.)ZDX_TR[CONTEXT=FolderChooser]`),
    missing: tr(String.raw`ZDX_TR(This folder does not exist.)ZDX_TR[CONTEXT=FolderChooser]`),
    tooMany: tr(String.raw`ZDX_TR(Only the first %1 entries are shown.)ZDX_TR[CONTEXT=FolderChooser]`),
    cancel: tr(String.raw`ZDX_TR(Cancel)ZDX_TR[CONTEXT=FolderChooser]`),
    choose: tr(String.raw`ZDX_TR(Choose)ZDX_TR[CONTEXT=FolderChooser]`),
    folder: tr(String.raw`ZDX_TR(Folder)ZDX_TR[CONTEXT=FolderChooser]`),
    file: tr(String.raw`ZDX_TR(File)ZDX_TR[CONTEXT=FolderChooser]`),
    loading: tr(String.raw`ZDX_TR(Loading…)ZDX_TR[CONTEXT=FolderChooser]`),
});

// A folder of many thousand entries would make a list nobody reads and a
// page that stalls: past this many only the first are shown.
const MAX_ENTRIES = 2000;
// How deep a path is walked down from the root.
const MAX_DEPTH = 64;

const parentOf = (path) => {
    const trimmed = path.replace(/\/+$/, "");
    const cut = trimmed.lastIndexOf("/");
    return (cut <= 0) ? "/" : trimmed.slice(0, cut);
};
const baseName = (path) => path.replace(/\/+$/, "").split("/").pop() || path;
const joined = (folder, name) => `${folder.replace(/\/+$/, "")}/${name}`;

let dialog = null;
let parts = null;

function build() {
    const title = el("h2", {id: "folder-chooser-title"});
    const path = el("input", {id: "folder-chooser-path", type: "text", autocomplete: "off", spellcheck: false});
    const up = el("button", {type: "button", id: "folder-chooser-up", className: "secondary",
        title: T.up, attrs: {"aria-label": T.up}}, "↑");
    const go = el("button", {type: "button", id: "folder-chooser-go", className: "secondary"}, T.go);
    const list = el("ul", {id: "folder-chooser-list", className: "folder-list", tabIndex: 0,
        attrs: {role: "listbox", "aria-label": T.entries}});
    const notice = el("p", {id: "folder-chooser-notice", className: "muted", attrs: {role: "status"}});
    const cancel = el("button", {type: "button", id: "folder-chooser-cancel", className: "secondary"}, T.cancel);
    const choose = el("button", {type: "submit", id: "folder-chooser-choose"}, T.choose);
    const form = el("form", {method: "dialog"},
        title,
        el("label", {htmlFor: path.id}, T.path),
        el("div", {className: "path-row"}, up, path, go),
        list, notice,
        el("div", {className: "buttons"}, cancel, choose));
    dialog = el("dialog", {id: "folder-chooser", className: "folder-chooser",
        attrs: {"aria-labelledby": title.id}}, form);
    document.body.append(dialog);
    parts = {title, path, up, go, list, notice, cancel, choose, form};
}

// Lets the user pick a path on the server. mode "folder" lists and chooses
// folders only; "file" lists files too and chooses a file; "any" chooses
// either. Resolves with the chosen absolute path, or null when cancelled.
export function chooseFolder({title = "", start = "", mode = "folder"} = {}) {
    if (!dialog)
        build();
    if (dialog.open)
        return Promise.resolve(null);
    const wantsFiles = (mode === "file") || (mode === "any");
    const {path, up, go, list, notice, cancel, form} = parts;
    parts.title.textContent = title || T.folder;
    let folder = "";
    let selected = null;
    let loadCount = 0;

    const items = () => [...list.querySelectorAll("li[data-path]")];
    const select = (item, focus = true) => {
        for (const other of items())
            other.setAttribute("aria-selected", String(other === item));
        selected = item ?? null;
        if (item) {
            list.setAttribute("aria-activedescendant", item.id);
            item.scrollIntoView({block: "nearest"});
            path.value = item.dataset.path;
        }
        if (focus)
            list.focus({preventScroll: true});
    };

    // The deepest folder of target that exists, found from the root down so
    // that no request names a folder that is not there; null when even the
    // root cannot be read.
    const existing = async (target) => {
        const steps = target.split("/").filter(Boolean);
        let where = "/";
        let entries = null;
        for (let depth = 0; ; ++depth) {
            try {
                entries = await getJson("app/getDirectoryContent", {dirPath: where, mode: wantsFiles ? "all" : "dirs"});
            }
            catch (e) {
                return {where, entries: null, error: e};
            }
            if ((depth >= steps.length) || (depth >= MAX_DEPTH))
                return {where, entries, reached: depth >= steps.length};
            const next = joined(where, steps[depth]);
            if (!entries.includes(next))
                return {where, entries, reached: false};
            // A file of that name is no folder to walk into.
            if (wantsFiles) {
                const dirs = await getJson("app/getDirectoryContent", {dirPath: where, mode: "dirs"}).catch(() => []);
                if (!dirs.includes(next))
                    return {where, entries, reached: false};
            }
            where = next;
        }
    };

    // Shows the deepest existing folder of the target; a target that is not
    // there (yet) stays in the path field with a notice, so it can still be
    // chosen.
    const load = async (target) => {
        const load = ++loadCount;
        const typed = target.trim() || "/";
        notice.textContent = T.loading;
        const found = await existing(typed);
        if (load !== loadCount)
            return;
        if (!found.entries) {
            replaceChildren(list);
            selected = null;
            notice.textContent = (found.error instanceof ApiError) ? found.error.message : T.missing;
            return;
        }
        const where = found.where;
        const entries = found.entries;
        folder = where;
        path.value = found.reached ? where : typed;
        selected = null;
        list.removeAttribute("aria-activedescendant");
        // Folders first, then files, each by name; which is which the server
        // does not say, so in "all" mode a second listing of folders tells.
        let folders = new Set(entries);
        if (wantsFiles) {
            try {
                folders = new Set(await getJson("app/getDirectoryContent", {dirPath: where, mode: "dirs"}));
            }
            catch {
                folders = new Set();
            }
            if (load !== loadCount)
                return;
        }
        const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: "base"});
        const sorted = entries.map(String).sort((a, b) => (Number(folders.has(b)) - Number(folders.has(a)))
            || collator.compare(baseName(a), baseName(b)));
        const shown = sorted.slice(0, MAX_ENTRIES);
        replaceChildren(list, shown.map((entry, index) => {
            const isFolder = folders.has(entry);
            return el("li", {
                id: `folder-chooser-item-${index}`,
                className: isFolder ? "folder" : "file",
                dataset: {path: entry, kind: isFolder ? "folder" : "file"},
                attrs: {role: "option", "aria-selected": "false",
                    "aria-label": `${baseName(entry)} (${isFolder ? T.folder : T.file})`},
            }, isFolder ? `${baseName(entry)}/` : baseName(entry));
        }));
        notice.textContent = !found.reached ? T.missing : (sorted.length === 0) ? T.empty
            : (sorted.length > MAX_ENTRIES) ? T.tooMany.replace("%1", String(MAX_ENTRIES)) : "";
    };

    const enter = (item) => {
        if (item.dataset.kind === "folder")
            load(item.dataset.path);
        else
            form.requestSubmit();
    };

    return new Promise((resolve) => {
        const listeners = [];
        const on = (node, type, handler) => {
            node.addEventListener(type, handler);
            listeners.push([node, type, handler]);
        };
        const finish = (value) => {
            ++loadCount;
            for (const [node, type, handler] of listeners)
                node.removeEventListener(type, handler);
            if (dialog.open)
                dialog.close();
            resolve(value);
        };

        on(form, "submit", (event) => {
            event.preventDefault();
            let chosen = path.value.trim();
            if (!chosen)
                return;
            if (!chosen.startsWith("/"))
                chosen = joined(folder || "/", chosen);
            // A file is what "file" mode asks for: a folder there is opened.
            if ((mode === "file") && (selected?.dataset.kind !== "file")) {
                if ((selected === null) && (chosen !== folder))
                    load(chosen);
                else if (selected)
                    load(selected.dataset.path);
                return;
            }
            finish(chosen.length > 1 ? chosen.replace(/\/+$/, "") : chosen);
        });
        on(cancel, "click", () => finish(null));
        on(dialog, "cancel", (event) => {
            event.preventDefault();
            finish(null);
        });
        on(up, "click", () => load(parentOf(folder || path.value)));
        on(go, "click", () => load(path.value));
        on(path, "keydown", (event) => {
            // Enter in the path opens it; choosing is the button's job.
            if (event.key === "Enter") {
                event.preventDefault();
                load(path.value);
            }
            else if (event.key === "ArrowDown") {
                event.preventDefault();
                select(items()[0]);
            }
        });
        on(list, "click", (event) => {
            const item = event.target.closest("li[data-path]");
            if (item)
                select(item);
        });
        on(list, "dblclick", (event) => {
            const item = event.target.closest("li[data-path]");
            if (item)
                enter(item);
        });
        on(list, "keydown", (event) => {
            const all = items();
            const index = all.indexOf(selected);
            let next = null;
            if (event.key === "ArrowDown")
                next = all[Math.min(all.length - 1, index + 1)];
            else if (event.key === "ArrowUp")
                next = (index <= 0) ? null : all[index - 1];
            else if (event.key === "Home")
                next = all[0];
            else if (event.key === "End")
                next = all[all.length - 1];
            else if ((event.key === "Enter") && selected) {
                event.preventDefault();
                enter(selected);
                return;
            }
            else if ((event.key === "Backspace") || (event.key === "ArrowLeft")) {
                event.preventDefault();
                load(parentOf(folder));
                return;
            }
            else if ((event.key === "ArrowRight") && (selected?.dataset.kind === "folder")) {
                event.preventDefault();
                load(selected.dataset.path);
                return;
            }
            else
                return;
            event.preventDefault();
            if (next)
                select(next);
            else if (event.key === "ArrowUp")
                path.focus();
        });

        dialog.showModal();
        path.value = start;
        replaceChildren(list);
        notice.textContent = "";
        path.focus();
        const begin = start.trim()
            ? Promise.resolve(start.trim())
            : getText("app/defaultSavePath").catch(() => "/");
        begin.then((where) => load(String(where).startsWith("/") ? String(where) : "/"));
    });
}

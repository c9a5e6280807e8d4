// The content of one torrent as a folder tree, windowed so that thousands of
// files stay smooth, with priorities for one file, a folder or the checked ones.
"use strict";

import {getJson, post} from "../api.js?v=${CACHEID}";
import {el} from "../dom.js?v=${CACHEID}";
import {askFields, toast} from "../dialogs.js?v=${CACHEID}";
import {isMenuKey, menuKey} from "../keynav.js?v=${CACHEID}";
import {formatPercent, formatSize} from "../format.js?v=${CACHEID}";
import {FILE_OVERSCAN, MIN_FILE_ROWS, MIXED, T, changeTorrent, fill, headerRow, priorityOptions, setText,
    showPriority} from "./common.js?v=${CACHEID}";

export class FilesTab {
    #pane;
    panel = null;
    #fileRecords = [];
    #fileTree = null;
    #fileDepth = [];
    #fileBase = [];
    #fileCollapsed = new Set();
    #fileEntries = [];
    #fileShown = [];
    #fileVersion = 0;
    #fileChecked = new Set();
    #filePending = new Map();
    #filePool = [];
    #fileRowHeight = 0;
    #fileRenderQueued = false;
    #fileScroller;
    #fileBody;
    #fileTop;
    #fileBottom;
    #fileFilter;
    #fileSelectAll;
    #fileBulk;
    #fileNotice;
    #fileError;
    #lastChecked = null;
    #fileMenu;
    #fileMenuRow = null;
    #fileMenuOpener = null;

    // pane: {hash, tab, showError(error), restart()}, the pane that holds the tab.
    constructor(pane) {
        this.#pane = pane;
    }

    get error() {
        return this.#fileError;
    }

    // Forgets the shown torrent.
    clear() {
        this.#fileRecords = [];
        this.#fileTree = null;
        this.#fileCollapsed.clear();
        this.#fileEntries = [];
        this.#fileShown = [];
        this.#fileChecked.clear();
        this.#filePending.clear();
        this.#fileFilter.value = "";
        this.#fileSelectAll.checked = false;
        this.#fileNotice.hidden = true;
        this.#lastChecked = null;
        this.#fileScroller.scrollTop = 0;
        this.#renderFiles();
    }

    build(panel) {
        this.panel = panel;
        this.#fileError = el("p", {className: "details-error", hidden: true, attrs: {role: "alert"}});
        this.#fileNotice = el("p", {className: "details-notice", hidden: true}, T.noMetadata);
        this.#fileFilter = el("input", {type: "search", className: "files-filter", placeholder: T.filterFiles,
            attrs: {"aria-label": T.filterFiles}});
        let filterTimer = null;
        this.#fileFilter.addEventListener("input", () => {
            clearTimeout(filterTimer);
            filterTimer = setTimeout(() => {
                this.#filterFiles();
                this.#fileScroller.scrollTop = 0;
                this.#renderFiles();
            }, 150);
        });
        this.#fileBulk = priorityOptions(el("select", {className: "files-bulk-priority",
            attrs: {"aria-label": T.bulkPriority}}, el("option", {value: "", disabled: true}, T.bulkPriority)));
        this.#fileBulk.value = "";
        this.#fileBulk.addEventListener("change", () => {
            const priority = this.#fileBulk.value;
            this.#fileBulk.value = "";
            if (priority !== "")
                this.#setPriority(this.#checkedFiles(), Number(priority));
        });
        this.#fileSelectAll = el("input", {type: "checkbox", className: "files-select-all",
            title: T.selectAll, attrs: {"aria-label": T.selectAll}});
        this.#fileSelectAll.addEventListener("change", () => {
            const checked = this.#fileSelectAll.checked;
            for (const position of this.#fileShown) {
                if (checked)
                    this.#fileChecked.add(position);
                else
                    this.#fileChecked.delete(position);
            }
            this.#renderFiles();
        });

        const spacer = () => el("tr", {className: "spacer", hidden: true, attrs: {"aria-hidden": "true"}},
            el("td", {colSpan: 6}));
        this.#fileTop = spacer();
        this.#fileBottom = spacer();
        this.#fileBody = el("tbody", null, this.#fileTop, this.#fileBottom);
        // One listener for all rows, whichever files they show at the moment.
        this.#fileBody.addEventListener("change", (event) => this.#onFileChange(event));
        this.#fileBody.addEventListener("click", (event) => this.#onFileClick(event));
        const head = el("thead", null, headerRow([this.#fileSelectAll, T.fileName, T.fileSize, T.fileProgress,
            T.filePriority, T.availability]));
        this.#fileScroller = el("div", {className: "details-scroll"},
            el("table", {className: "details-table files-table"}, head, this.#fileBody));
        // Any scrolling element may move the list: the pane, the page, a dialog.
        document.addEventListener("scroll", () => this.#queueFileRender(), {capture: true, passive: true});
        window.addEventListener("resize", () => this.#queueFileRender());
        new ResizeObserver(() => this.#queueFileRender()).observe(this.#fileScroller);
        panel.append(this.#fileError,
            el("div", {className: "details-toolbar"}, this.#fileFilter, this.#fileBulk, this.#buildRename()),
            this.#fileNotice,
            this.#fileScroller);
    }

    async load(hash, isCurrent) {
        const records = await getJson("torrents/files", {hash});
        if (!isCurrent())
            return;
        this.#fileNotice.hidden = (records.length > 0);
        const previous = this.#fileRecords;
        this.#fileRecords = records;
        ++this.#fileVersion;
        const renamed = (records.length !== previous.length)
            || records.some((record, i) => record.name !== previous[i].name);
        if (renamed) {
            for (const position of [...this.#fileChecked]) {
                if (position >= records.length)
                    this.#fileChecked.delete(position);
            }
            this.#buildFileTree();
            this.#filterFiles();
        }
        this.#renderFiles();
    }

    #buildFileTree() {
        // Children keep the torrent's own order (a folder stands where its
        // first file does), so the rows follow the file indexes.
        const folder = (name, path, depth) => ({name, path, depth, folders: new Map(), children: [], positions: [],
            version: -1, size: 0, progress: 0, priority: 0});
        const root = folder("", "", -1);
        const records = this.#fileRecords;
        this.#fileDepth = new Array(records.length);
        this.#fileBase = new Array(records.length);
        for (let position = 0; position < records.length; ++position) {
            const steps = String(records[position].name ?? "").split("/");
            let node = root;
            for (const step of steps.slice(0, -1)) {
                let child = node.folders.get(step);
                if (!child) {
                    child = folder(step, `${node.path}${step}/`, node.depth + 1);
                    node.folders.set(step, child);
                    node.children.push(child);
                }
                node = child;
            }
            node.children.push(position);
            this.#fileDepth[position] = node.depth + 1;
            this.#fileBase[position] = steps[steps.length - 1];
        }
        const collect = (node) => {
            for (const child of node.children) {
                if (typeof child === "number")
                    node.positions.push(child);
                else {
                    for (const position of collect(child))
                        node.positions.push(position);
                }
            }
            return node.positions;
        };
        collect(root);
        this.#fileTree = root;
    }

    // The rows of the list: the tree with its open folders, or while a filter
    // is typed the matching files alone with their whole paths.
    #filterFiles() {
        const filter = this.#fileFilter.value.trim().toLowerCase();
        const records = this.#fileRecords;
        const entries = [];
        if (filter) {
            for (let i = 0; i < records.length; ++i) {
                if (String(records[i].name ?? "").toLowerCase().includes(filter))
                    entries.push(i);
            }
            this.#fileShown = entries.slice();
        }
        else if (this.#fileTree) {
            const walk = (node) => {
                for (const child of node.children) {
                    entries.push(child);
                    if ((typeof child !== "number") && !this.#fileCollapsed.has(child.path))
                        walk(child);
                }
            };
            walk(this.#fileTree);
            this.#fileShown = this.#fileTree.positions;
        }
        else {
            this.#fileShown = [];
        }
        this.#fileEntries = entries;
        this.#lastChecked = null;
    }

    #queueFileRender() {
        if (this.#fileRenderQueued || this.panel.hidden)
            return;
        this.#fileRenderQueued = true;
        requestAnimationFrame(() => {
            this.#fileRenderQueued = false;
            try {
                this.#renderFiles();
            }
            catch (error) {
                console.error(error);
            }
        });
    }

    // Shows the rows around the scrolled-to place; a small list is shown whole.
    #renderFiles() {
        const entries = this.#fileEntries;
        const total = entries.length;
        const scroller = this.#fileScroller;
        if (!this.#fileRowHeight && this.#filePool.length && scroller.clientHeight)
            this.#fileRowHeight = this.#filePool[0].tr.getBoundingClientRect().height;
        const rowHeight = this.#fileRowHeight || 26;
        let start = 0;
        let count = total;
        if (total > MIN_FILE_ROWS) {
            // What is in view is measured against the window too, so the list
            // stays windowed whether the pane or the page itself scrolls.
            const frame = scroller.getBoundingClientRect();
            const viewTop = Math.max(frame.top, 0);
            const viewBottom = Math.min(frame.bottom, window.innerHeight);
            const bodyTop = this.#fileBody.getBoundingClientRect().top;
            const first = Math.max(0, Math.floor((viewTop - bodyTop) / rowHeight));
            const visible = Math.max(0, Math.ceil((viewBottom - viewTop) / rowHeight));
            count = Math.min(total, Math.max(MIN_FILE_ROWS, visible + (2 * FILE_OVERSCAN)));
            start = Math.min(Math.max(0, first - FILE_OVERSCAN), total - count);
        }

        const pool = this.#filePool;
        while (pool.length < count) {
            const row = this.#makeFileRow();
            this.#fileBody.insertBefore(row.tr, this.#fileBottom);
            pool.push(row);
        }
        while (pool.length > count)
            pool.pop().tr.remove();
        const flat = (this.#fileFilter.value.trim() !== "");
        for (let i = 0; i < count; ++i) {
            const entry = entries[start + i];
            if (typeof entry === "number")
                this.#showFileRow(pool[i], entry, flat);
            else
                this.#showFolderRow(pool[i], entry);
        }

        const setSpacer = (row, rows) => {
            row.hidden = (rows === 0);
            const height = `${rows * rowHeight}px`;
            if (row.firstChild.style.height !== height)
                row.firstChild.style.height = height;
        };
        setSpacer(this.#fileTop, start);
        setSpacer(this.#fileBottom, total - start - count);

        const shown = this.#fileShown;
        const checkedShown = (this.#fileChecked.size === 0) ? 0
            : shown.reduce((sum, position) => sum + (this.#fileChecked.has(position) ? 1 : 0), 0);
        this.#fileSelectAll.checked = (shown.length > 0) && (checkedShown === shown.length);
        this.#fileSelectAll.indeterminate = (checkedShown > 0) && (checkedShown < shown.length);
    }

    #makeFileRow() {
        const check = el("input", {type: "checkbox"});
        const toggle = el("button", {type: "button", className: "folder-toggle", title: T.expand,
            attrs: {"aria-label": T.expand}});
        const label = el("span", {className: "label"});
        const name = el("td", {className: "name"}, toggle, label);
        const size = el("td", {className: "num"});
        const bar = el("div", {className: "bar-fill"});
        const percent = el("span", {className: "bar-text"});
        const progress = el("td", {className: "progress"}, el("div", {className: "bar"}, bar, percent));
        const select = priorityOptions(el("select"));
        const availability = el("td", {className: "num"});
        const tr = el("tr", null,
            el("td", {className: "check"}, check), name, size, progress, el("td", null, select), availability);
        return {tr, check, toggle, label, name, size, bar, percent, select, availability, entry: null, kind: ""};
    }

    // Turns a pooled row into a file row or a folder row.
    #setRowKind(row, kind) {
        if (row.kind === kind)
            return;
        row.kind = kind;
        const isFile = (kind !== "folder");
        row.tr.className = isFile ? "file-row" : "folder-row";
        row.check.className = isFile ? "file-check" : "folder-check";
        row.select.className = isFile ? "file-priority" : "folder-priority";
        row.toggle.hidden = isFile;
        if (isFile) {
            delete row.tr.dataset.folder;
            // "Mixed" belongs to folders only.
            for (const option of [...row.select.options]) {
                if (option.value === String(MIXED))
                    option.remove();
            }
        }
        else {
            delete row.tr.dataset.index;
            delete row.tr.dataset.position;
        }
    }

    #setRowName(row, label, title, depth) {
        if (row.label.textContent !== label)
            row.label.textContent = label;
        if (row.name.title !== title) {
            row.name.title = title;
            row.check.setAttribute("aria-label", title);
        }
        const indent = `${0.3 + (Math.max(depth, 0) * 1.2)}em`;
        if (row.name.style.paddingLeft !== indent)
            row.name.style.paddingLeft = indent;
    }

    #setRowProgress(row, fraction) {
        const percent = formatPercent(fraction);
        if (row.percent.textContent !== percent) {
            row.percent.textContent = percent;
            row.bar.style.width = percent;
        }
    }

    #priorityOf(position) {
        return this.#filePending.get(position) ?? this.#fileRecords[position].priority;
    }

    #showFileRow(row, position, flat) {
        const file = this.#fileRecords[position];
        this.#setRowKind(row, "file");
        const moved = (row.entry !== position);
        if (moved) {
            row.entry = position;
            row.tr.dataset.index = String(file.index ?? position);
            row.tr.dataset.position = String(position);
        }
        const path = String(file.name ?? "");
        this.#setRowName(row, flat ? path : this.#fileBase[position], path, flat ? 0 : this.#fileDepth[position]);
        setText(row.size, formatSize(file.size));
        this.#setRowProgress(row, file.progress);
        setText(row.availability, (file.availability < 0) ? T.notAvailable : Number(file.availability).toFixed(3));
        const checked = this.#fileChecked.has(position);
        if (row.check.checked !== checked)
            row.check.checked = checked;
        row.check.indeterminate = false;
        // A choice still being sent wins over the last answer, and a select the
        // user is working with is left alone.
        const priority = this.#priorityOf(position);
        if (moved || (document.activeElement !== row.select))
            showPriority(row.select, priority);
        row.tr.classList.toggle("ignored", priority === 0);
    }

    #showFolderRow(row, folder) {
        this.#setRowKind(row, "folder");
        const moved = (row.entry !== folder);
        if (moved) {
            row.entry = folder;
            row.tr.dataset.folder = folder.path;
        }
        // Totals are worked out once per answer, not on every scrolled frame.
        if (folder.version !== this.#fileVersion) {
            folder.version = this.#fileVersion;
            let size = 0;
            let done = 0;
            let priority = null;
            for (const position of folder.positions) {
                const file = this.#fileRecords[position];
                size += file.size;
                done += file.size * file.progress;
                const own = this.#priorityOf(position);
                priority = ((priority === null) || (priority === own)) ? own : MIXED;
            }
            folder.size = size;
            folder.progress = (size > 0) ? (done / size) : 1;
            folder.priority = priority ?? MIXED;
        }
        const collapsed = this.#fileCollapsed.has(folder.path);
        setText(row.toggle, collapsed ? "▸" : "▾");
        row.toggle.setAttribute("aria-expanded", String(!collapsed));
        this.#setRowName(row, folder.name, folder.path, folder.depth);
        setText(row.size, formatSize(folder.size));
        this.#setRowProgress(row, folder.progress);
        setText(row.availability, "");
        const checked = folder.positions.filter((position) => this.#fileChecked.has(position)).length;
        row.check.checked = (checked > 0) && (checked === folder.positions.length);
        row.check.indeterminate = (checked > 0) && (checked < folder.positions.length);
        if (moved || (document.activeElement !== row.select))
            showPriority(row.select, folder.priority);
        row.tr.classList.toggle("ignored", folder.priority === 0);
    }

    #folderOf(tr) {
        let node = this.#fileTree;
        for (const step of tr.dataset.folder.split("/").slice(0, -1))
            node = node?.folders.get(step);
        return node;
    }

    #onFileChange(event) {
        const target = event.target;
        const tr = target.closest("tr");
        if (!tr)
            return;
        if (tr.dataset.folder !== undefined) {
            const folder = this.#folderOf(tr);
            if (!folder)
                return;
            if (target.classList.contains("folder-check")) {
                for (const position of folder.positions) {
                    if (target.checked)
                        this.#fileChecked.add(position);
                    else
                        this.#fileChecked.delete(position);
                }
                this.#renderFiles();
            }
            else if (target.classList.contains("folder-priority") && (target.value !== String(MIXED))) {
                this.#setPriority(folder.positions, Number(target.value));
            }
            return;
        }
        if (tr.dataset.position === undefined)
            return;
        const position = Number(tr.dataset.position);
        if (target.classList.contains("file-check")) {
            if (target.checked)
                this.#fileChecked.add(position);
            else
                this.#fileChecked.delete(position);
            this.#renderFiles();
        }
        else if (target.classList.contains("file-priority")) {
            // A change on a checked row applies to every checked row.
            const positions = this.#fileChecked.has(position) ? this.#checkedFiles() : [position];
            this.#setPriority(positions, Number(target.value));
        }
    }

    #onFileClick(event) {
        const target = event.target;
        const tr = target.closest("tr");
        if (!tr)
            return;
        if (target.classList.contains("folder-toggle")) {
            const path = tr.dataset.folder;
            if (this.#fileCollapsed.has(path))
                this.#fileCollapsed.delete(path);
            else
                this.#fileCollapsed.add(path);
            this.#filterFiles();
            this.#renderFiles();
            return;
        }
        if (!target.classList.contains("file-check"))
            return;
        // Shift-click checks or unchecks the files listed between this row and
        // the one clicked last.
        const position = Number(tr.dataset.position);
        const entries = this.#fileEntries;
        const at = entries.indexOf(position);
        const last = (this.#lastChecked === null) ? -1 : entries.indexOf(this.#lastChecked);
        if (event.shiftKey && (last >= 0) && (at >= 0)) {
            for (let i = Math.min(at, last); i <= Math.max(at, last); ++i) {
                if (typeof entries[i] !== "number")
                    continue;
                if (target.checked)
                    this.#fileChecked.add(entries[i]);
                else
                    this.#fileChecked.delete(entries[i]);
            }
            this.#renderFiles();
        }
        this.#lastChecked = position;
    }

    // Renaming: the row's menu (right click, the menu keys), F2 on the row,
    // or the toolbar's button for the one checked file or folder (touch).
    #buildRename() {
        const button = el("button", {type: "button", className: "files-rename", onclick: () => this.#renameChecked()},
            T.renameFile);
        const item = el("button", {type: "button", attrs: {role: "menuitem"}}, T.renameFile);
        this.#fileMenu = el("menu", {className: "menu files-menu", hidden: true, attrs: {role: "menu"}},
            el("li", null, item));
        document.body.append(this.#fileMenu);
        item.addEventListener("click", () => {
            const tr = this.#fileMenuRow;
            this.#closeFileMenu();
            if (tr)
                this.#rename(tr);
        });
        this.#fileMenu.addEventListener("keydown", (event) => {
            if (menuKey(this.#fileMenu, event, () => this.#closeFileMenu()))
                event.preventDefault();
            event.stopPropagation();
        });
        this.#fileMenu.addEventListener("contextmenu", (event) => event.preventDefault());
        document.addEventListener("mousedown", (event) => {
            if (!this.#fileMenu.hidden && !this.#fileMenu.contains(event.target))
                this.#closeFileMenu(false);
        }, {capture: true});
        this.#fileBody.addEventListener("contextmenu", (event) => {
            const tr = event.target.closest("tr.file-row, tr.folder-row");
            if (!tr || event.target.closest("select"))
                return;
            event.preventDefault();
            this.#openFileMenu(tr, event.clientX, event.clientY);
        });
        this.#fileBody.addEventListener("keydown", (event) => {
            const tr = event.target.closest("tr.file-row, tr.folder-row");
            if (!tr)
                return;
            if (event.key === "F2") {
                event.preventDefault();
                event.stopPropagation();
                this.#rename(tr);
            }
            else if (isMenuKey(event) && !event.target.closest("select")) {
                event.preventDefault();
                event.stopPropagation();
                const box = event.target.getBoundingClientRect();
                this.#openFileMenu(tr, box.left, box.bottom);
            }
        });
        return button;
    }

    #openFileMenu(tr, x, y) {
        this.#fileMenuRow = tr;
        this.#fileMenuOpener = document.activeElement;
        const menu = this.#fileMenu;
        menu.hidden = false;
        menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - menu.offsetWidth - 4))}px`;
        menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - menu.offsetHeight - 4))}px`;
        menu.querySelector("button").focus();
    }

    #closeFileMenu(restoreFocus = true) {
        if (this.#fileMenu.hidden)
            return;
        this.#fileMenu.hidden = true;
        if (restoreFocus && this.#fileMenuOpener?.isConnected)
            this.#fileMenuOpener.focus({preventScroll: true});
        this.#fileMenuOpener = null;
    }

    #renameChecked() {
        const files = this.#checkedFiles();
        // A whole checked folder is the folder; otherwise exactly one file.
        const folders = [];
        const walk = (node) => {
            for (const child of node?.children ?? []) {
                if (typeof child === "number")
                    continue;
                if (child.positions.every((position) => this.#fileChecked.has(position)))
                    folders.push(child);
                else
                    walk(child);
            }
        };
        if (!this.#fileFilter.value.trim())
            walk(this.#fileTree);
        const covered = new Set(folders.flatMap((folder) => folder.positions));
        const loose = files.filter((position) => !covered.has(position));
        if ((folders.length === 1) && (loose.length === 0))
            this.#renameEntry({folder: folders[0]});
        else if ((folders.length === 0) && (loose.length === 1))
            this.#renameEntry({position: loose[0]});
        else
            toast(T.checkOneFile, true);
    }

    #rename(tr) {
        if (tr.dataset.folder !== undefined) {
            const folder = this.#folderOf(tr);
            if (folder)
                this.#renameEntry({folder});
        }
        else if (tr.dataset.position !== undefined)
            this.#renameEntry({position: Number(tr.dataset.position)});
    }

    #renameEntry({position, folder}) {
        return changeTorrent(this.#pane, "files", (hash) => {
            const oldPath = folder ? folder.path.replace(/\/$/, "") : String(this.#fileRecords[position]?.name ?? "");
            if (!oldPath)
                return null;
            const cut = oldPath.lastIndexOf("/");
            const parent = (cut >= 0) ? oldPath.slice(0, cut + 1) : "";
            const oldName = oldPath.slice(cut + 1);
            return askFields(fill(T.renameTitle, oldName), [
                {name: "name", label: T.newName, value: oldName, required: true},
            ], ({name}) => {
                const newName = name.trim();
                if (!newName || (newName === oldName))
                    return undefined;
                return post(folder ? "torrents/renameFolder" : "torrents/renameFile",
                    {hash, oldPath, newPath: parent + newName});
            });
        });
    }

    #checkedFiles() {
        return this.#fileShown.filter((position) => this.#fileChecked.has(position));
    }

    async #setPriority(positions, priority) {
        const hash = this.#pane.hash;
        if (!hash || (positions.length === 0))
            return;
        const ids = positions.map((position) => this.#fileRecords[position]?.index ?? position);
        for (const position of positions)
            this.#filePending.set(position, priority);
        ++this.#fileVersion;
        this.#renderFiles();
        try {
            await post("torrents/filePrio", {hash, id: ids.join("|"), priority});
            if (hash === this.#pane.hash) {
                // Shown as chosen until the next answer confirms it.
                for (const position of positions) {
                    if (this.#fileRecords[position])
                        this.#fileRecords[position].priority = priority;
                }
                this.#pane.showError(null);
            }
        }
        catch (error) {
            if (hash === this.#pane.hash)
                this.#pane.showError(error);
        }
        if (hash !== this.#pane.hash)
            return;
        for (const position of positions) {
            if (this.#filePending.get(position) === priority)
                this.#filePending.delete(position);
        }
        ++this.#fileVersion;
        this.#renderFiles();
        if (this.#pane.tab === "files")
            this.#pane.restart();
    }
}

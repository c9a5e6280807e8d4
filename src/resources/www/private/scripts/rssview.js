// The RSS view: the tree of folders and feeds with their unread counts, the
// articles of the chosen item newest first, and the chosen article. The
// tree is asked afresh while the view is shown; the download rules are a
// panel of their own (rssrules.js), shown at #rss/rules.
"use strict";

import {ConnectionLost, getJson, post} from "./api.js?v=${CACHEID}";
import {el, replaceChildren, text} from "./dom.js?v=${CACHEID}";
import {askFields, toast} from "./dialogs.js?v=${CACHEID}";
import {formatDate} from "./format.js?v=${CACHEID}";
import {nextItem} from "./keynav.js?v=${CACHEID}";
import {outsideLink, richText, safeUrl} from "./richtext.js?v=${CACHEID}";
import {FeedTree, SEPARATOR, joinPath, parentPath} from "./rssfeeds.js?v=${CACHEID}";
import {feedsPanel, rulesPanel} from "./rsspanel.js?v=${CACHEID}";
import {VirtualRows} from "./virtualrows.js?v=${CACHEID}";
import {openAddDialog, registerView, setViewParam, viewEvents} from "./views.js?v=${CACHEID}";

const CACHE_ID = "${CACHEID}";
const $ = (id) => document.getElementById(id);
const fill = (template, value) => template.replace("%1", value);

// How often the tree is asked for: while a feed loads, soon; otherwise at
// a calm pace, and never more than a small share of the time (a tree of
// many articles takes a while to send).
const LOADING_MS = 1000;
const IDLE_MS = 5000;
const MAX_BACKOFF_MS = 30000;
// Error reasons kept per feed URL, from the server's log.
const MAX_REASONS = 200;

const tree = new FeedTree();
let panel = null;
let shown = false;
let timer = null;
let failures = 0;
let loading = null;
let selectedPath = "";
let articles = [];          // the selected item's articles, after the filter
let selectedKey = null;
let filterText = "";
let treeSignature = "";
const collapsed = new Set(JSON.parse(localStorage.getItem("zendrix.rss.collapsed") ?? "[]"));
const reasons = new Map();  // feed URL -> the server's last message on why it failed
let logSeen = -1;
let rows = null;
let rules = null;

// ---- Loading ----

function schedule(delay) {
    clearTimeout(timer);
    timer = shown ? setTimeout(load, delay) : null;
}

async function load() {
    timer = null;
    if (loading)
        return loading;
    const started = performance.now();
    loading = (async () => {
        try {
            const answer = await getJson("rss/items", {withData: true});
            failures = 0;
            tree.update(answer);
            if (!tree.items.has(selectedPath))
                selectedPath = "";
            await learnReasons();
            draw();
        }
        catch (e) {
            ++failures;
            if (!(e instanceof ConnectionLost))
                console.warn("rss/items", e);
        }
    })();
    await loading;
    loading = null;
    const took = performance.now() - started;
    const anyLoading = [...tree.items.values()].some((item) => item.loading);
    const delay = failures ? Math.min(MAX_BACKOFF_MS, 1000 * (2 ** Math.min(failures, 5)))
        : Math.max(anyLoading ? LOADING_MS : IDLE_MS, took * 10);
    schedule(delay);
}

// Asks for the tree soon, after an action.
const loadSoon = () => schedule(200);

// The server says why a feed failed only in its log ("Failed to download
// RSS feed at '<url>'. Reason: …"): the warnings since the last look are
// searched for the failed feeds' addresses.
async function learnReasons() {
    const failed = [...tree.items.values()].filter((item) => item.error);
    if (failed.length === 0)
        return;
    try {
        const messages = await getJson("log/main", {
            normal: false, info: false, warning: true, critical: false, last_known_id: logSeen,
        });
        for (const message of Array.isArray(messages) ? messages : []) {
            logSeen = Math.max(logSeen, Number(message.id) || logSeen);
            const textOf = String(message.message ?? "");
            for (const feed of failed) {
                if (textOf.includes(`'${feed.url}'`)) {
                    reasons.delete(feed.url);
                    reasons.set(feed.url, textOf);
                }
            }
        }
        while (reasons.size > MAX_REASONS)
            reasons.delete(reasons.keys().next().value);
    }
    catch {
        // Without the log the error shows without its reason.
    }
}

// ---- Drawing ----

function draw() {
    drawTree();
    drawList();
    drawItemActions();
    rules?.feedsChanged();
}

function itemLabel(item) {
    return (item.path === "") ? text("rss.allFeeds") : item.name;
}

function visibleItems() {
    const out = [];
    const visit = (path) => {
        const item = tree.items.get(path);
        if (!item)
            return;
        out.push(item);
        if ((item.kind === "folder") && !collapsed.has(path))
            item.children.forEach(visit);
    };
    visit("");
    return out;
}

function drawTree() {
    const items = visibleItems();
    const signature = JSON.stringify(items.map((item) => [item.path, item.kind, item.unread, item.loading, item.error,
        collapsed.has(item.path), item.path === selectedPath]));
    if (signature === treeSignature)
        return;
    treeSignature = signature;
    const focusedPath = $("rss-tree").contains(document.activeElement) ? document.activeElement.dataset.path : null;
    const nodes = items.map((item) => {
        const selected = item.path === selectedPath;
        const isFolder = item.kind === "folder";
        const state = item.loading ? "loading" : item.error ? "error" : "";
        const node = el("li", {
            className: ["tree-item", item.kind, state, (item.unread > 0) ? "has-unread" : ""].filter(Boolean).join(" "),
            tabIndex: selected ? 0 : -1,
            dataset: {path: item.path},
            attrs: {role: "treeitem", "aria-level": item.depth + 1, "aria-selected": String(selected)},
            title: (item.kind === "feed") ? item.url : "",
        },
        el("span", {className: "indent", style: `width: ${item.depth * 1.1}em`}),
        isFolder ? el("span", {className: "twisty", attrs: {"aria-hidden": "true"}},
            (item.children.length === 0) ? "" : collapsed.has(item.path) ? "▸" : "▾") : el("span", {className: "twisty"}),
        el("span", {className: "icon", attrs: {"aria-hidden": "true"}}, item.loading ? "⟳" : item.error ? "⚠" : ""),
        el("span", {className: "name"}, itemLabel(item)),
        item.loading ? el("span", {className: "visually-hidden"}, text("rss.loading")) : null,
        item.error ? el("span", {className: "visually-hidden"}, text("rss.error")) : null,
        el("span", {className: "count", attrs: {"aria-label": fill(text("rss.unread"), String(item.unread))}},
            (item.unread > 0) ? String(item.unread) : ""));
        if (isFolder && (item.children.length > 0))
            node.setAttribute("aria-expanded", String(!collapsed.has(item.path)));
        return node;
    });
    if (tree.root.children.length === 0)
        nodes.push(el("li", {className: "empty", attrs: {role: "none"}}, text("rss.noFeeds")));
    replaceChildren($("rss-tree"), nodes);
    if (focusedPath !== null)
        $("rss-tree").querySelector(`[data-path="${CSS.escape(focusedPath)}"]`)?.focus({preventScroll: true});
}

function drawItemActions() {
    const item = tree.items.get(selectedPath);
    const bar = $("rss-item-actions");
    const isRoot = selectedPath === "";
    for (const button of bar.querySelectorAll("button")) {
        const action = button.dataset.itemAction;
        button.disabled = !item || (isRoot && ["rename", "move", "remove", "editUrl"].includes(action))
            || ((action === "editUrl") && (item.kind !== "feed"));
    }
}

function drawList() {
    const item = tree.items.get(selectedPath);
    $("rss-list-title").textContent = item ? ((item.kind === "feed" && item.title) ? item.title : itemLabel(item)) : "";
    const all = item ? tree.articlesOf(selectedPath) : [];
    const needle = filterText.toLocaleLowerCase();
    articles = needle ? all.filter((article) => article.title.toLocaleLowerCase().includes(needle)) : all;
    // The feed's state: loading, or failed with the server's reason.
    let state = "";
    if (item?.kind === "feed" && item.error) {
        const reason = reasons.get(item.url);
        state = reason ? fill(text("rss.errorReason"), reason) : text("rss.error");
    }
    else if (item?.kind === "feed" && item.loading)
        state = text("rss.loading");
    else if (all.length === 0)
        state = text("rss.noArticles");
    else if (articles.length === 0)
        state = text("rss.noMatch");
    const stateNode = $("rss-feed-state");
    stateNode.textContent = state;
    stateNode.classList.toggle("error", Boolean(item?.error));
    stateNode.hidden = !state;
    rows.setItems(articles);
    drawArticle();
}

function createArticleRow() {
    const row = el("div", {className: "article-row", attrs: {role: "option"}},
        el("span", {className: "read-mark", attrs: {"aria-hidden": "true"}}),
        el("span", {className: "title"}),
        el("span", {className: "feed"}),
        el("span", {className: "date"}));
    row.parts_ = [...row.children];
    return row;
}

function fillArticleRow(row, article) {
    const [mark, title, feed, date] = row.parts_;
    const selected = article.key === selectedKey;
    row.classList.toggle("selected", selected);
    row.classList.toggle("unread", !article.read);
    row.setAttribute("aria-selected", String(selected));
    row.dataset.key = article.key;
    mark.textContent = article.read ? "" : "●";
    title.textContent = article.title || text("rss.untitled");
    row.title = article.title;
    row.setAttribute("aria-label", `${article.title || text("rss.untitled")}, ${text(article.read ? "rss.read" : "rss.unreadMark")}`);
    feed.textContent = (tree.items.get(selectedPath)?.kind === "folder") ? article.feedName : "";
    date.textContent = article.date ? formatDate(article.date / 1000) : "";
}

function selectedArticle() {
    return articles.find((article) => article.key === selectedKey) ?? null;
}

function drawArticle() {
    const article = selectedArticle();
    const body = $("rss-article-body");
    $("rss-download").disabled = !article || !(article.record.torrentURL || article.record.link);
    $("rss-article-read").disabled = !article || article.read;
    if (!article) {
        replaceChildren(body, el("p", {className: "muted"}, text("rss.selectArticle")));
        body.shown_ = null;
        return;
    }
    // The same article is not rebuilt on every poll: its description may be long.
    if (body.shown_ === article.key)
        return;
    body.shown_ = article.key;
    const record = article.record;
    const facts = [];
    const fact = (label, value) => {
        if (value)
            facts.push(el("dt", {}, label), el("dd", {}, value));
    };
    fact(text("rss.date"), article.date ? formatDate(article.date / 1000) : String(record.date ?? ""));
    fact(text("rss.author"), String(record.author ?? ""));
    const link = safeUrl(record.link);
    fact(text("rss.link"), link ? outsideLink(link, link) : String(record.link ?? ""));
    fact(text("rss.torrentUrl"), String(record.torrentURL ?? ""));
    replaceChildren(body,
        el("h3", {className: "article-title"}, article.title || text("rss.untitled")),
        el("dl", {className: "facts"}, facts),
        el("div", {className: "description"}, richText(record.description)));
}

// ---- Selecting ----

function selectItem(path, focus = false) {
    if (!tree.items.has(path))
        return;
    const changed = path !== selectedPath;
    selectedPath = path;
    if (changed) {
        selectedKey = null;
        $("rss-articles").scrollTop = 0;
    }
    setViewParam(path ? `feed/${path}` : "");
    draw();
    if (focus)
        $("rss-tree").querySelector(`[data-path="${CSS.escape(path)}"]`)?.focus();
}

function openArticle(index, focusList = true) {
    const article = articles[index];
    if (!article)
        return;
    selectedKey = article.key;
    rows.scrollToIndex(index);
    rows.refresh();
    drawArticle();
    panel.dataset.pane = "article";
    if (focusList)
        $("rss-articles").focus({preventScroll: true});
    // Reading an article marks it read, as a reader does.
    if (!article.read)
        markArticlesRead([article]);
}

async function markArticlesRead(list) {
    const unread = list.filter((article) => !article.read);
    tree.markRead(unread);
    treeSignature = "";
    drawTree();
    rows.refresh();
    drawArticle();
    try {
        for (const article of unread)
            await post("rss/markAsRead", {itemPath: article.feedPath, articleId: article.id});
    }
    catch (e) {
        report(e);
    }
}

function report(e) {
    toast((e instanceof ConnectionLost) ? text("serverLost") : e.message, true);
}

async function act(action) {
    try {
        await action();
    }
    catch (e) {
        report(e);
    }
    finally {
        loadSoon();
    }
}

// ---- Tree actions ----

const folderOptions = (exclude) => tree.folders()
    .filter((folder) => !exclude || ((folder.path !== exclude) && !folder.path.startsWith(exclude + SEPARATOR)))
    .map((folder) => ({value: folder.path, label: folder.path ? folder.path.split(SEPARATOR).join(" › ") : text("rss.rootFolder")}));

// The folder new things go in: the selected folder, or the selected feed's.
const targetFolder = () => {
    const item = tree.items.get(selectedPath);
    return item ? ((item.kind === "folder") ? item.path : parentPath(item.path)) : "";
};

function addFeed() {
    return askFields(text("rss.addFeed"), [
        {name: "url", label: text("rss.feedUrl"), required: true},
        {name: "name", label: text("rss.feedName")},
        {name: "folder", label: text("rss.folder"), type: "select", value: targetFolder(), options: folderOptions()},
    ], async ({url, name, folder}) => {
        const trimmedName = name.trim();
        // Without a name the server names the feed by its address, in the top
        // folder, and later by its title.
        const path = trimmedName ? joinPath(folder, trimmedName) : (folder ? joinPath(folder, url.trim()) : "");
        await post("rss/addFeed", {url: url.trim(), path});
    });
}

function newFolder() {
    return askFields(text("rss.newFolder"), [
        {name: "name", label: text("rss.folderName"), required: true},
        {name: "folder", label: text("rss.folder"), type: "select", value: targetFolder(), options: folderOptions()},
    ], ({name, folder}) => post("rss/addFolder", {path: joinPath(folder, name.trim())}));
}

const ITEM_ACTIONS = {
    refresh: (item) => post("rss/refreshItem", {itemPath: item.path}),
    markRead: async (item) => {
        tree.markRead(tree.articlesOf(item.path));
        treeSignature = "";
        draw();
        await post("rss/markAsRead", {itemPath: item.path});
    },
    rename: (item) => askFields(text("rss.rename"), [
        {name: "name", label: text("rss.newName"), required: true, value: item.name},
    ], async ({name}) => {
        const path = joinPath(parentPath(item.path), name.trim());
        await post("rss/moveItem", {itemPath: item.path, destPath: path});
        selectedPath = path;
    }),
    move: (item) => askFields(text("rss.move"), [
        {name: "folder", label: text("rss.moveTo"), type: "select", value: parentPath(item.path),
            options: folderOptions(item.kind === "folder" ? item.path : null)},
    ], async ({folder}) => {
        const path = joinPath(folder, item.name);
        await post("rss/moveItem", {itemPath: item.path, destPath: path});
        selectedPath = path;
    }),
    editUrl: (item) => askFields(text("rss.editUrl"), [
        {name: "url", label: text("rss.feedUrl"), required: true, value: item.url},
    ], ({url}) => post("rss/setFeedURL", {path: item.path, url: url.trim()})),
    remove: (item) => askFields(fill(text((item.kind === "feed") ? "rss.removeFeed" : "rss.removeFolder"), item.path),
        [], async () => {
            await post("rss/removeItem", {path: item.path});
            selectedPath = "";
        }),
};

// ---- Keys and pointer ----

function treeKey(event) {
    const items = [...$("rss-tree").querySelectorAll("[role=treeitem]")];
    const current = event.target.closest("[role=treeitem]");
    if (!current)
        return;
    const path = current.dataset.path;
    const item = tree.items.get(path);
    let target = nextItem(items, current, event.key, false);
    if ((event.key === "ArrowRight") && item?.kind === "folder") {
        if (collapsed.has(path))
            toggleFolder(path);
        else if (item.children.length > 0)
            target = items[items.indexOf(current) + 1];
    }
    else if (event.key === "ArrowLeft") {
        if ((item?.kind === "folder") && !collapsed.has(path) && (item.children.length > 0) && (path !== ""))
            toggleFolder(path);
        else if (path !== "")
            target = $("rss-tree").querySelector(`[data-path="${CSS.escape(parentPath(path))}"]`);
    }
    else if ((event.key === "Enter") || (event.key === " ")) {
        selectItem(path, true);
        panel.dataset.pane = "articles";
        $("rss-articles").focus();
    }
    else if (!target)
        return;
    event.preventDefault();
    if (target && target !== current)
        selectItem(target.dataset.path, true);
}

function toggleFolder(path) {
    if (collapsed.has(path))
        collapsed.delete(path);
    else
        collapsed.add(path);
    localStorage.setItem("zendrix.rss.collapsed", JSON.stringify([...collapsed].slice(0, 500)));
    drawTree();
    $("rss-tree").querySelector(`[data-path="${CSS.escape(path)}"]`)?.focus();
}

function listKey(event) {
    const index = articles.findIndex((article) => article.key === selectedKey);
    const steps = {ArrowDown: 1, ArrowUp: -1, PageDown: rows.pageSize, PageUp: -rows.pageSize};
    let next = null;
    if (event.key in steps)
        next = Math.min(articles.length - 1, Math.max(0, ((index < 0) ? -1 : index) + steps[event.key]));
    else if (event.key === "Home")
        next = 0;
    else if (event.key === "End")
        next = articles.length - 1;
    else if ((event.key === "Enter") && selectedArticle())
        $("rss-download").click();
    else
        return;
    event.preventDefault();
    if ((next !== null) && (next >= 0))
        openArticle(next);
}

function mount(root) {
    panel = root;
    panel.append(feedsPanel());
    rows = new VirtualRows($("rss-articles"), {
        createRow: createArticleRow, fillRow: fillArticleRow, rowHeight: 30, className: "article-rows",
    });
    $("rss-add-feed").addEventListener("click", () => act(addFeed));
    $("rss-new-folder").addEventListener("click", () => act(newFolder));
    $("rss-refresh-all").addEventListener("click", () => act(() => post("rss/refreshItem", {itemPath: ""})));
    $("rss-open-rules").addEventListener("click", () => setViewParam("rules", true));
    $("rss-item-actions").addEventListener("click", (event) => {
        const button = event.target.closest("button[data-item-action]");
        const item = tree.items.get(selectedPath);
        if (button && item)
            act(() => ITEM_ACTIONS[button.dataset.itemAction](item));
    });
    $("rss-tree").addEventListener("click", (event) => {
        const node = event.target.closest("[role=treeitem]");
        if (!node)
            return;
        if (event.target.closest(".twisty") && node.hasAttribute("aria-expanded")) {
            toggleFolder(node.dataset.path);
            return;
        }
        selectItem(node.dataset.path, true);
        panel.dataset.pane = "articles";
    });
    $("rss-tree").addEventListener("keydown", treeKey);
    $("rss-articles").addEventListener("click", (event) => {
        const index = rows.indexOf(event.target);
        if (index >= 0)
            openArticle(index);
    });
    $("rss-articles").addEventListener("keydown", listKey);
    let filterTimer = null;
    $("rss-filter").addEventListener("input", () => {
        clearTimeout(filterTimer);
        filterTimer = setTimeout(() => {
            filterText = $("rss-filter").value.trim();
            drawList();
        }, 150);
    });
    $("rss-download").addEventListener("click", () => {
        const article = selectedArticle();
        const link = article ? String(article.record.torrentURL || article.record.link || "") : "";
        if (link)
            openAddDialog(link);
    });
    $("rss-article-read").addEventListener("click", () => {
        const article = selectedArticle();
        if (article)
            markArticlesRead([article]);
    });
    for (const button of panel.querySelectorAll("[data-pane-back]"))
        button.addEventListener("click", () => {
            panel.dataset.pane = button.dataset.paneBack;
        });
    // Back from a lost connection: ask at once instead of at the backed-off time.
    viewEvents.addEventListener("connection", ({detail}) => {
        if (!detail.lost && shown) {
            failures = 0;
            loadSoon();
        }
    });
    document.addEventListener("visibilitychange", () => {
        if (shown && !document.hidden)
            loadSoon();
    });
    draw();
}

// The rules panel is built and its module loaded the first time it is shown.
let rulesLoading = null;
async function showRules(show) {
    $("rss-feeds-view").hidden = show;
    let view = $("rss-rules-view");
    if (!view) {
        if (!show)
            return;
        view = rulesPanel();
        panel.append(view);
    }
    view.hidden = !show;
    if (show) {
        rulesLoading ??= import(`./rssrules.js?v=${CACHE_ID}`).then(({RulesPanel}) => {
            rules = new RulesPanel(view, {
                feeds: () => [...tree.items.values()].filter((item) => item.kind === "feed"),
                close: () => setViewParam(selectedPath ? `feed/${selectedPath}` : "", true),
            });
        });
        await rulesLoading;
        // Still the rules the user asks for once the module is in.
        if (!view.hidden)
            rules.show();
    }
    else
        rules?.hide();
}

function show(param) {
    shown = true;
    if (param === "rules")
        showRules(true);
    else {
        showRules(false);
        if (param.startsWith("feed/")) {
            const path = param.slice(5);
            // On a phone a chosen feed shows its articles.
            if (panel.dataset.pane === "tree")
                panel.dataset.pane = "articles";
            if (path !== selectedPath) {
                selectedPath = path;
                selectedKey = null;
            }
        }
    }
    if (!timer && !loading)
        load();
}

function hide() {
    shown = false;
    clearTimeout(timer);
    timer = null;
    rules?.hide();
}

registerView("rss", {mount, show, hide});

// For the benchmark and for looking into a slow page.
window.zendrixRss = {tree, rows: () => rows, rules: () => rules, load};

// The download rules of the RSS view: the list of rules with their enable
// switches, the editor of one rule with every field the rule holds, the
// articles the rule matches now, and the RSS settings the rules depend on.
"use strict";

import {ConnectionLost, getJson, post} from "./api.js?v=${CACHEID}";
import {el, replaceChildren, text} from "./dom.js?v=${CACHEID}";
import {askFields, toast} from "./dialogs.js?v=${CACHEID}";
import {nextItem} from "./keynav.js?v=${CACHEID}";
import {parseDate} from "./rssfeeds.js?v=${CACHEID}";
import {formatDate} from "./format.js?v=${CACHEID}";

const $ = (id) => document.getElementById(id);
const fill = (template, value) => template.replace("%1", value);

// How long the editor waits after the last change before it asks which
// articles match, and how many titles the preview shows.
const PREVIEW_DELAY_MS = 400;
const PREVIEW_TITLES = 500;

// Unsaved edits are previewed through a disabled copy of the rule under a
// name of its own, removed again once the preview is no longer needed: the
// server matches stored rules only, and a disabled rule downloads nothing.
const DRAFT_PREFIX = ".zendrix-preview-";

// The optional add options: a select of "" (the session's default), "true" or "false".
const OPTIONAL_BOOLS = {"rule-stopped": "stopped", "rule-top": "add_to_top_of_queue",
    "rule-autotmm": "use_auto_tmm", "rule-use-dlpath": "use_download_path"};

function report(e) {
    toast((e instanceof ConnectionLost) ? text("serverLost") : e.message, true);
}

// A limit field: empty is the default value given, otherwise a number of -1 or more.
function limitValue(id, empty, scale = 1) {
    const raw = $(id).value.trim();
    if (raw === "")
        return empty;
    const number = Number(raw);
    if (!Number.isFinite(number) || (number < -1))
        throw new Error(`${$(id).labels?.[0]?.textContent ?? id}: ${text("rules.badNumber")}`);
    return (number < 0) ? -1 : Math.round(number * scale);
}

// A number of the rule as a field's text; default values show empty.
const limitText = (value, defaults, scale = 1) => ((typeof value !== "number") || defaults.includes(value))
    ? "" : String((value < 0) ? -1 : value / scale);

export class RulesPanel {
    constructor(root, {feeds, close}) {
        this.root = root;
        this.feeds = feeds;
        this.rules = {};
        this.selected = null;
        this.snapshot = "";
        this.previewTimer = null;
        this.previewSeq = 0;
        this.draftName = DRAFT_PREFIX + Math.random().toString(36).slice(2, 10);
        this.draftStored = false;
        this.draftOps = Promise.resolve();
        this.feedSignature = "";
        this.visible = false;

        $("rules-back").addEventListener("click", close);
        $("rule-add").addEventListener("click", () => this.addRule());
        $("rule-rename").addEventListener("click", () => this.renameRule());
        $("rule-remove").addEventListener("click", () => this.removeRule());
        $("rules-list").addEventListener("click", (event) => this.onListClick(event));
        $("rules-list").addEventListener("change", (event) => this.onSwitch(event));
        $("rules-list").addEventListener("keydown", (event) => this.onListKey(event));
        $("rule-form").addEventListener("submit", (event) => {
            event.preventDefault();
            this.save();
        });
        $("rule-form").addEventListener("input", () => this.edited());
        $("rule-form").addEventListener("change", () => this.edited());
        $("rule-clear-episodes").addEventListener("click", () => {
            this.clearEpisodes = true;
            $("rule-episodes").textContent = fill(text("rules.episodes"), "—");
            this.edited();
        });
        $("rules-settings-open").addEventListener("click", () => this.openSettings());
        $("rss-set-cancel").addEventListener("click", () => $("rules-settings").close());
        $("rules-settings-form").addEventListener("submit", (event) => {
            event.preventDefault();
            this.saveSettings();
        });
        // A page closed with a preview stored leaves no draft behind.
        window.addEventListener("pagehide", () => {
            if (this.draftStored) {
                navigator.sendBeacon(new URL("api/v2/rss/removeRule", document.baseURI),
                    new URLSearchParams({ruleName: this.draftName}));
            }
        });
    }

    async show() {
        this.visible = true;
        await this.loadRules();
        this.feedsChanged();
    }

    hide() {
        this.visible = false;
        this.dropDraft();
    }

    async loadRules() {
        try {
            const answer = await getJson("rss/rules");
            this.rules = {};
            for (const [name, rule] of Object.entries(answer ?? {})) {
                if (!name.startsWith(DRAFT_PREFIX) && rule && (typeof rule === "object"))
                    this.rules[name] = rule;
            }
        }
        catch (e) {
            report(e);
        }
        if ((this.selected !== null) && !(this.selected in this.rules))
            this.selected = null;
        if ((this.selected === null) && Object.keys(this.rules).length > 0)
            this.selected = Object.keys(this.rules).sort()[0];
        this.drawList();
        if (!this.dirty())
            this.fillForm();
    }

    names() {
        return Object.keys(this.rules).sort((a, b) => a.localeCompare(b));
    }

    drawList() {
        const names = this.names();
        const focused = $("rules-list").contains(document.activeElement) ? document.activeElement.closest("li")?.dataset.rule : null;
        replaceChildren($("rules-list"), names.length ? names.map((name) => {
            const selected = name === this.selected;
            return el("li", {
                className: selected ? "current" : "", tabIndex: selected ? 0 : -1, dataset: {rule: name},
                attrs: {role: "option", "aria-selected": String(selected)},
            },
            el("input", {type: "checkbox", className: "switch", checked: this.rules[name].enabled !== false,
                tabIndex: -1, attrs: {"aria-label": fill(text("rules.enabledLabel"), name)}}),
            el("span", {className: "name"}, name));
        }) : el("li", {className: "empty", attrs: {role: "none"}}, text("rules.noRules")));
        if (!names.includes(this.selected) && names.length)
            $("rules-list").firstChild.tabIndex = 0;
        if (focused)
            $("rules-list").querySelector(`li[data-rule="${CSS.escape(focused)}"]`)?.focus();
        $("rule-rename").disabled = this.selected === null;
        $("rule-remove").disabled = this.selected === null;
    }

    select(name) {
        if (name === this.selected)
            return;
        this.dropDraft();
        this.selected = name;
        this.drawList();
        this.fillForm();
        $("rules-list").querySelector(`li[data-rule="${CSS.escape(name)}"]`)?.focus();
    }

    onListClick(event) {
        const item = event.target.closest("li[data-rule]");
        if (item && !event.target.matches("input"))
            this.select(item.dataset.rule);
    }

    onListKey(event) {
        const item = event.target.closest("li[data-rule]");
        if (!item)
            return;
        if (event.key === " ") {
            event.preventDefault();
            const box = item.querySelector("input");
            box.checked = !box.checked;
            box.dispatchEvent(new Event("change", {bubbles: true}));
            return;
        }
        if (event.key === "Enter") {
            event.preventDefault();
            $("rule-must").focus();
            return;
        }
        const next = nextItem([...$("rules-list").querySelectorAll("li[data-rule]")], item, event.key, false);
        if (next) {
            event.preventDefault();
            this.select(next.dataset.rule);
        }
    }

    // The enable switch in the list stores at once.
    async onSwitch(event) {
        const box = event.target.closest("input.switch");
        const name = box?.closest("li[data-rule]")?.dataset.rule;
        if (!name || !this.rules[name])
            return;
        const rule = {...this.rules[name], enabled: box.checked};
        try {
            await post("rss/setRule", {ruleName: name, ruleDef: JSON.stringify(rule)});
            this.rules[name] = rule;
            if (name === this.selected)
                $("rule-enabled").checked = box.checked;
        }
        catch (e) {
            box.checked = !box.checked;
            report(e);
        }
    }

    async addRule() {
        const answer = await askFields(text("rules.newRule"), [{name: "name", label: text("rules.ruleName"), required: true}],
            async ({name}) => {
                const ruleName = name.trim();
                if ((ruleName in this.rules) || ruleName.startsWith(DRAFT_PREFIX))
                    throw new Error(text("rules.exists"));
                await post("rss/setRule", {ruleName, ruleDef: JSON.stringify({enabled: true})});
            }).catch(report);
        if (!answer)
            return;
        this.dropDraft();
        this.selected = answer.name.trim();
        this.snapshot = "";
        await this.loadRules();
        this.fillForm();
        $("rule-must").focus();
    }

    async renameRule() {
        const old = this.selected;
        if (old === null)
            return;
        const answer = await askFields(text("rules.renameRule"), [{name: "name", label: text("rules.ruleName"), required: true, value: old}],
            async ({name}) => {
                const ruleName = name.trim();
                if (ruleName === old)
                    return;
                if ((ruleName in this.rules) || ruleName.startsWith(DRAFT_PREFIX))
                    throw new Error(text("rules.exists"));
                await post("rss/renameRule", {ruleName: old, newRuleName: ruleName});
            }).catch(report);
        if (!answer)
            return;
        this.selected = answer.name.trim();
        await this.loadRules();
    }

    async removeRule() {
        const name = this.selected;
        if (name === null)
            return;
        const answer = await askFields(fill(text("rules.removeRule"), name), [],
            () => post("rss/removeRule", {ruleName: name})).catch(report);
        if (!answer)
            return;
        this.dropDraft();
        this.selected = null;
        this.snapshot = "";
        await this.loadRules();
    }

    // The feed check boxes follow the feeds the view knows; what is ticked stays.
    feedsChanged() {
        if (!this.visible)
            return;
        const feeds = this.feeds();
        const signature = JSON.stringify(feeds.map((feed) => [feed.url, feed.path]));
        if (signature === this.feedSignature)
            return;
        this.feedSignature = signature;
        const ticked = this.checkedFeeds() ?? this.rules[this.selected]?.affectedFeeds ?? [];
        this.drawFeeds(ticked);
    }

    checkedFeeds() {
        const boxes = [...$("rule-feeds").querySelectorAll("input[type=checkbox]")];
        return boxes.length ? boxes.filter((box) => box.checked).map((box) => box.value) : null;
    }

    drawFeeds(ticked) {
        const feeds = this.feeds();
        const chosen = new Set(ticked);
        // Feeds the rule lists that this tree does not have stay listed.
        const known = new Set(feeds.map((feed) => feed.url));
        const rows = feeds.map((feed) => ({url: feed.url, label: feed.path.split("\\").join(" › ")}))
            .concat([...chosen].filter((url) => !known.has(url)).map((url) => ({url, label: url})));
        replaceChildren($("rule-feeds"), rows.length ? rows.map(({url, label}) => el("label", {className: "check", title: url},
            el("input", {type: "checkbox", value: url, checked: chosen.has(url)}), label))
            : el("p", {className: "muted"}, text("rules.noFeeds")));
    }

    fillForm() {
        const rule = this.rules[this.selected];
        this.clearEpisodes = false;
        $("rule-fields").disabled = !rule;
        $("rule-error").textContent = "";
        $("rule-title").textContent = rule ? this.selected : text("rules.chooseRule");
        const params = rule?.torrentParams ?? {};
        $("rule-enabled").checked = rule ? (rule.enabled !== false) : false;
        $("rule-regex").checked = Boolean(rule?.useRegex);
        $("rule-must").value = String(rule?.mustContain ?? "");
        $("rule-mustnot").value = String(rule?.mustNotContain ?? "");
        $("rule-episode").value = String(rule?.episodeFilter ?? "");
        $("rule-smart").checked = Boolean(rule?.smartFilter);
        $("rule-ignore").value = String(rule?.ignoreDays ?? 0);
        $("rule-priority").value = String(rule?.priority ?? 0);
        const last = parseDate(rule?.lastMatch);
        $("rule-last-match").textContent = Number.isNaN(last) ? text("rules.neverMatched")
            : fill(text("rules.lastMatch"), formatDate(last / 1000));
        const episodes = Array.isArray(rule?.previouslyMatchedEpisodes) ? rule.previouslyMatchedEpisodes : [];
        $("rule-episodes").textContent = fill(text("rules.episodes"), episodes.length ? episodes.slice(0, 50).join(", ") : "—");
        $("rule-clear-episodes").hidden = episodes.length === 0;
        $("rule-category").value = String(params.category ?? "");
        $("rule-savepath").value = String(params.save_path ?? "");
        $("rule-tags").value = Array.isArray(params.tags) ? params.tags.join(", ") : "";
        for (const [id, key] of Object.entries(OPTIONAL_BOOLS))
            $(id).value = (typeof params[key] === "boolean") ? String(params[key]) : "";
        $("rule-layout").value = String(params.content_layout ?? "");
        $("rule-stop-condition").value = String(params.stop_condition ?? "");
        $("rule-dlpath").value = String(params.download_path ?? "");
        $("rule-forced").checked = params.operating_mode === "Forced";
        $("rule-skip-check").checked = params.skip_checking === true;
        $("rule-dl-limit").value = limitText(params.download_limit, [-1, 0], 1024);
        $("rule-ul-limit").value = limitText(params.upload_limit, [-1, 0], 1024);
        $("rule-ratio").value = limitText(params.ratio_limit, [-2]);
        $("rule-seed-time").value = limitText(params.seeding_time_limit, [-2]);
        $("rule-inactive-time").value = limitText(params.inactive_seeding_time_limit, [-2]);
        $("rule-share-action").value = String(params.share_limit_action ?? "Default");
        this.drawFeeds(Array.isArray(rule?.affectedFeeds) ? rule.affectedFeeds : []);
        this.snapshot = rule ? this.safeDef() : "";
        this.preview();
    }

    // The rule the form shows, over the stored one so that what the form does
    // not show (the SSL options) stays.
    formRule() {
        const base = this.rules[this.selected] ?? {};
        const params = {...(base.torrentParams ?? {})};
        params.category = $("rule-category").value.trim();
        params.tags = $("rule-tags").value.split(",").map((tag) => tag.trim()).filter(Boolean);
        params.save_path = $("rule-savepath").value.trim();
        params.download_path = $("rule-dlpath").value.trim();
        for (const [id, key] of Object.entries(OPTIONAL_BOOLS)) {
            if ($(id).value === "")
                delete params[key];
            else
                params[key] = $(id).value === "true";
        }
        // A save path of its own means the torrent goes there, not where
        // automatic management would put it.
        if (params.save_path && ($("rule-autotmm").value === ""))
            params.use_auto_tmm = false;
        for (const [id, key] of [["rule-layout", "content_layout"], ["rule-stop-condition", "stop_condition"]]) {
            if ($(id).value === "")
                delete params[key];
            else
                params[key] = $(id).value;
        }
        params.operating_mode = $("rule-forced").checked ? "Forced" : "AutoManaged";
        params.skip_checking = $("rule-skip-check").checked;
        params.download_limit = limitValue("rule-dl-limit", -1, 1024);
        params.upload_limit = limitValue("rule-ul-limit", -1, 1024);
        params.ratio_limit = limitValue("rule-ratio", -2);
        params.seeding_time_limit = limitValue("rule-seed-time", -2);
        params.inactive_seeding_time_limit = limitValue("rule-inactive-time", -2);
        params.share_limit_action = $("rule-share-action").value;
        const ignoreDays = Number.parseInt($("rule-ignore").value, 10);
        const priority = Number.parseInt($("rule-priority").value, 10);
        return {
            ...base,
            enabled: $("rule-enabled").checked,
            useRegex: $("rule-regex").checked,
            mustContain: $("rule-must").value,
            mustNotContain: $("rule-mustnot").value,
            episodeFilter: $("rule-episode").value.trim(),
            smartFilter: $("rule-smart").checked,
            ignoreDays: Number.isFinite(ignoreDays) ? Math.max(0, ignoreDays) : 0,
            priority: Number.isFinite(priority) ? priority : 0,
            affectedFeeds: this.checkedFeeds() ?? [],
            previouslyMatchedEpisodes: this.clearEpisodes ? [] : (base.previouslyMatchedEpisodes ?? []),
            savePath: params.save_path,
            assignedCategory: params.category,
            addPaused: (typeof params.stopped === "boolean") ? params.stopped : null,
            torrentContentLayout: params.content_layout ?? null,
            torrentParams: params,
        };
    }

    // The form's rule as text, or the error text when a field is wrong.
    safeDef() {
        try {
            return JSON.stringify(this.formRule());
        }
        catch (e) {
            return `!${e.message}`;
        }
    }

    dirty() {
        return Boolean(this.rules[this.selected]) && (this.safeDef() !== this.snapshot);
    }

    edited() {
        const rule = this.rules[this.selected];
        if (!rule)
            return;
        $("rule-title").textContent = this.dirty() ? `${this.selected} — ${text("rules.unsaved")}` : this.selected;
        clearTimeout(this.previewTimer);
        this.previewTimer = setTimeout(() => this.preview(), PREVIEW_DELAY_MS);
    }

    async save() {
        const name = this.selected;
        if (!this.rules[name])
            return;
        let rule;
        try {
            rule = this.formRule();
        }
        catch (e) {
            $("rule-error").textContent = e.message;
            return;
        }
        $("rule-error").textContent = "";
        $("rule-save").disabled = true;
        try {
            await post("rss/setRule", {ruleName: name, ruleDef: JSON.stringify(rule)});
            this.snapshot = "";
            await this.dropDraft();
            await this.loadRules();
            this.fillForm();
            toast(text("rules.saved"));
        }
        catch (e) {
            $("rule-error").textContent = (e instanceof ConnectionLost) ? text("serverLost") : e.message;
        }
        finally {
            $("rule-save").disabled = false;
        }
    }

    // Storing and removing the draft run one after the other, in the order
    // asked, so that a preview still on its way cannot store the draft again
    // after it was removed.
    queueDraft(operation) {
        const next = this.draftOps.then(operation, operation);
        this.draftOps = next.catch(() => {});
        return next;
    }

    dropDraft() {
        clearTimeout(this.previewTimer);
        // A preview on its way is stale from here on.
        ++this.previewSeq;
        return this.queueDraft(async () => {
            if (!this.draftStored)
                return;
            this.draftStored = false;
            try {
                await post("rss/removeRule", {ruleName: this.draftName});
            }
            catch {
                // Gone with the server; the page's end removes it otherwise.
            }
        });
    }

    // Asks which articles the rule as edited matches now.
    async preview() {
        clearTimeout(this.previewTimer);
        const seq = ++this.previewSeq;
        const name = this.selected;
        if (!this.rules[name]) {
            $("rule-matches-state").textContent = "";
            replaceChildren($("rule-matches"));
            return;
        }
        let rule;
        try {
            rule = this.formRule();
        }
        catch (e) {
            $("rule-matches-state").textContent = e.message;
            return;
        }
        if ((rule.affectedFeeds ?? []).length === 0) {
            $("rule-matches-state").textContent = text("rules.noFeedChosen");
            replaceChildren($("rule-matches"));
            return;
        }
        $("rule-matches-state").textContent = text("rules.checking");
        let answer;
        try {
            let asked = name;
            if (this.dirty()) {
                asked = this.draftName;
                await this.queueDraft(async () => {
                    if (seq !== this.previewSeq)
                        return;
                    this.draftStored = true;
                    await post("rss/setRule", {ruleName: asked, ruleDef: JSON.stringify({...rule, enabled: false})});
                });
                if (seq !== this.previewSeq)
                    return;
            }
            answer = await getJson("rss/matchingArticles", {ruleName: asked});
        }
        catch (e) {
            if (seq === this.previewSeq)
                $("rule-matches-state").textContent = (e instanceof ConnectionLost) ? text("serverLost") : e.message;
            return;
        }
        if (seq !== this.previewSeq)
            return;
        const groups = Object.entries(answer ?? {}).filter(([, titles]) => Array.isArray(titles) && titles.length);
        $("rule-matches-state").textContent = groups.length ? "" : text("rules.noMatches");
        replaceChildren($("rule-matches"), groups.map(([feed, titles]) => el("section", {className: "match-group"},
            el("h4", {}, `${feed} (${titles.length})`),
            el("ul", {}, titles.slice(0, PREVIEW_TITLES).map((title) => el("li", {}, String(title)))),
            (titles.length > PREVIEW_TITLES) ? el("p", {className: "muted"}, `… (${titles.length})`) : null)));
    }

    async openSettings() {
        $("rss-set-error").textContent = "";
        let prefs;
        try {
            prefs = await getJson("app/preferences");
        }
        catch (e) {
            report(e);
            return;
        }
        $("rss-set-processing").checked = Boolean(prefs.rss_processing_enabled);
        $("rss-set-interval").value = String(prefs.rss_refresh_interval ?? "");
        $("rss-set-fetch-delay").value = String(prefs.rss_fetch_delay ?? "");
        $("rss-set-max-articles").value = String(prefs.rss_max_articles_per_feed ?? "");
        $("rss-set-auto").checked = Boolean(prefs.rss_auto_downloading_enabled);
        $("rss-set-repacks").checked = Boolean(prefs.rss_download_repack_proper_episodes);
        $("rss-set-filters").value = String(prefs.rss_smart_episode_filters ?? "");
        $("rules-settings").showModal();
        $("rss-set-processing").focus();
    }

    async saveSettings() {
        const whole = (id, min) => {
            const value = Number($(id).value);
            if (!Number.isInteger(value) || (value < min))
                throw new Error(`${$(id).labels?.[0]?.textContent ?? id}: ${text("invalidNumber")}`);
            return value;
        };
        let json;
        try {
            json = {
                rss_processing_enabled: $("rss-set-processing").checked,
                rss_refresh_interval: whole("rss-set-interval", 1),
                rss_fetch_delay: whole("rss-set-fetch-delay", 0),
                rss_max_articles_per_feed: whole("rss-set-max-articles", 1),
                rss_auto_downloading_enabled: $("rss-set-auto").checked,
                rss_download_repack_proper_episodes: $("rss-set-repacks").checked,
                rss_smart_episode_filters: $("rss-set-filters").value.replace(/\r\n/g, "\n"),
            };
            await post("app/setPreferences", {json: JSON.stringify(json)});
        }
        catch (e) {
            $("rss-set-error").textContent = (e instanceof ConnectionLost) ? text("serverLost") : e.message;
            return;
        }
        $("rules-settings").close();
        toast(text("rules.settingsSaved"));
        this.preview();
    }
}

// The search plug-ins dialog: the installed plug-ins with their version, site
// and enabled state; install from an address or a file path on the server,
// uninstall, enable and disable, and the update check. The server answers an
// installation before it ends, so its outcome is read from the log, where a
// failure carries the reason.
"use strict";

import {ConnectionLost, getJson, post} from "./api.js?v=${CACHEID}";
import {el, replaceChildren} from "./dom.js?v=${CACHEID}";

const tr = (translated) => translated.replaceAll("&#34;", "\"");

export const T = Object.freeze({
    title: tr(String.raw`ZDX_TR(Search plug-ins)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    name: tr(String.raw`ZDX_TR(Name)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    version: tr(String.raw`ZDX_TR(Version)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    url: tr(String.raw`ZDX_TR(Url)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    enabled: tr(String.raw`ZDX_TR(Enabled)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    enableOne: tr(String.raw`ZDX_TR(Enable %1)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    uninstall: tr(String.raw`ZDX_TR(Uninstall)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    uninstallOne: tr(String.raw`ZDX_TR(Uninstall %1)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    source: tr(String.raw`ZDX_TR(Plug-in address or file path on the server)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    install: tr(String.raw`ZDX_TR(Install)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    update: tr(String.raw`ZDX_TR(Check for updates)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    close: tr(String.raw`ZDX_TR(Close)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    none: tr(String.raw`ZDX_TR(No search plug-ins are installed.)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    installing: tr(String.raw`ZDX_TR(Installing %1…)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    installed: tr(String.raw`ZDX_TR(%1 is installed.)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    noAnswer: tr(String.raw`ZDX_TR(The server has not finished installing %1 yet; see the log.)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    checking: tr(String.raw`ZDX_TR(Checking for updates…)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    uninstalled: tr(String.raw`ZDX_TR(%1 is uninstalled.)ZDX_TR[CONTEXT=PluginSelectDialog]`),
    serverLost: tr(String.raw`ZDX_TR(Connection to the server lost; retrying…)ZDX_TR[CONTEXT=StatusBar]`),
});

const WARNING = 4;
const LOG_POLL_MS = 500;
const INSTALL_WAIT_MS = 90000;
const UPDATE_WAIT_MS = 20000;

const messageOf = (e) => ((e instanceof ConnectionLost) ? T.serverLost : e.message);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The name the server gives a plug-in installed from this source: the last
// part of its path without ".py".
export function pluginNameOf(source) {
    const last = source.trim().split(/[/\\]/).pop() ?? "";
    return last.replace(/\.py$/i, "");
}

// The newest log entry's id, so that only what follows is read.
async function lastLogId() {
    const entries = await getJson("log/main", {normal: true, info: true, warning: true, critical: true});
    return entries.length ? entries[entries.length - 1].id : -1;
}

async function logSince(id) {
    return getJson("log/main", {normal: true, info: true, warning: true, critical: true, last_known_id: id});
}

export class PluginsDialog extends EventTarget {
    #dialog;
    #rows;
    #status;
    #source;
    #plugins = [];

    constructor() {
        super();
        this.#rows = el("tbody");
        this.#status = el("p", {className: "plugins-status", attrs: {role: "status", "aria-live": "polite"}});
        this.#source = el("input", {type: "text", id: "plugin-source", autocomplete: "off", spellcheck: false,
            placeholder: "https://… /path/plugin.py"});
        const installButton = el("button", {type: "submit", id: "plugin-install"}, T.install);
        const form = el("form", {className: "plugin-install", onsubmit: (event) => {
            event.preventDefault();
            this.install(this.#source.value);
        }}, el("label", {htmlFor: "plugin-source"}, T.source), el("div", {className: "row"}, this.#source, installButton));
        const close = el("button", {type: "button", className: "secondary", id: "plugins-close", onclick: () => this.close()}, T.close);
        this.#dialog = el("dialog", {id: "plugins-dialog", className: "large", attrs: {"aria-labelledby": "plugins-title"}},
            el("div", {className: "dialog-head"}, el("h2", {id: "plugins-title"}, T.title),
                el("button", {type: "button", className: "secondary", id: "plugins-update", onclick: () => this.update()}, T.update)),
            el("div", {className: "plugins-table-box"},
                el("table", {id: "plugins-table"},
                    el("thead", {}, el("tr", {},
                        el("th", {}, T.name), el("th", {}, T.version), el("th", {}, T.url),
                        el("th", {}, T.enabled), el("th", {}, el("span", {className: "visually-hidden"}, T.uninstall)))),
                    this.#rows)),
            form, this.#status, el("div", {className: "buttons"}, close));
        this.#dialog.addEventListener("close", () => this.dispatchEvent(new Event("close")));
        document.body.append(this.#dialog);
    }

    get element() {
        return this.#dialog;
    }

    async open() {
        this.#status.textContent = "";
        this.#status.classList.remove("error");
        if (!this.#dialog.open)
            this.#dialog.showModal();
        await this.refresh();
        this.#source.focus();
    }

    close() {
        if (this.#dialog.open)
            this.#dialog.close();
    }

    #say(message, isError = false) {
        this.#status.textContent = message;
        this.#status.classList.toggle("error", isError);
    }

    async refresh() {
        try {
            this.#plugins = await getJson("search/plugins");
        }
        catch (e) {
            this.#say(messageOf(e), true);
            return;
        }
        this.#render();
        this.dispatchEvent(new CustomEvent("change", {detail: {plugins: this.#plugins}}));
    }

    #render() {
        if (this.#plugins.length === 0) {
            replaceChildren(this.#rows, el("tr", {}, el("td", {colSpan: 5, className: "empty"}, T.none)));
            return;
        }
        const sorted = [...this.#plugins].sort((a, b) => a.fullName.localeCompare(b.fullName));
        replaceChildren(this.#rows, sorted.map((plugin) => {
            const enabled = el("input", {type: "checkbox", checked: Boolean(plugin.enabled),
                attrs: {"aria-label": T.enableOne.replace("%1", plugin.fullName || plugin.name)},
                onchange: (event) => this.enable(plugin.name, event.target.checked)});
            const uninstall = el("button", {type: "button", className: "secondary",
                attrs: {"aria-label": T.uninstallOne.replace("%1", plugin.fullName || plugin.name)},
                onclick: () => this.uninstall(plugin.name)}, T.uninstall);
            return el("tr", {dataset: {name: plugin.name}, className: plugin.enabled ? "" : "disabled"},
                el("td", {className: "name"}, plugin.fullName, " ", el("span", {className: "muted"}, `(${plugin.name})`)),
                el("td", {className: "version"}, plugin.version),
                el("td", {className: "url"}, plugin.url),
                el("td", {className: "enabled"}, el("label", {className: "switch"}, enabled)),
                el("td", {className: "actions"}, uninstall));
        }));
    }

    async enable(name, enable) {
        try {
            await post("search/enablePlugin", {names: name, enable});
        }
        catch (e) {
            this.#say(messageOf(e), true);
        }
        await this.refresh();
    }

    async uninstall(name) {
        try {
            await post("search/uninstallPlugin", {names: name});
            this.#say(T.uninstalled.replace("%1", name));
        }
        catch (e) {
            this.#say(messageOf(e), true);
        }
        await this.refresh();
    }

    // Asks for the action, then hands each batch of log entries written
    // since to read(entries) until it resolves true or `wait` ms have
    // passed. Resolves whether read() took it to its end, or null when the
    // action could not be asked for (which is said).
    async #watchLog(action, params, wait, interval, read) {
        let since;
        try {
            since = await lastLogId();
            await post(action, params);
        }
        catch (e) {
            this.#say(messageOf(e), true);
            return null;
        }
        const deadline = Date.now() + wait;
        while (Date.now() < deadline) {
            await sleep(interval);
            let entries;
            try {
                entries = await logSince(since);
            }
            catch (e) {
                this.#say(messageOf(e), true);
                continue;
            }
            if (!entries.length)
                continue;
            since = entries[entries.length - 1].id;
            if (await read(entries))
                return true;
        }
        return false;
    }

    // Installs from source and waits for the log line that tells the
    // outcome: a warning naming the plug-in is a failure with its reason.
    async install(source) {
        if (!source.trim())
            return;
        const name = pluginNameOf(source);
        this.#say(T.installing.replace("%1", name));
        const quoted = `"${name}"`;
        const ended = await this.#watchLog("search/installPlugin", {sources: source.trim()}, INSTALL_WAIT_MS,
            LOG_POLL_MS, async (entries) => {
                const outcome = entries.find((entry) => entry.message.includes(quoted));
                if (!outcome)
                    return false;
                if (outcome.type === WARNING)
                    this.#say(outcome.message, true);
                else {
                    this.#say(T.installed.replace("%1", name));
                    this.#source.value = "";
                }
                await this.refresh();
                return true;
            });
        if (ended === false) {
            this.#say(T.noAnswer.replace("%1", name), true);
            await this.refresh();
        }
    }

    // The update check answers in the log only: what it writes there in the
    // next seconds is shown, warnings as errors.
    async update() {
        this.#say(T.checking);
        await this.#watchLog("search/updatePlugins", undefined, UPDATE_WAIT_MS, LOG_POLL_MS * 2, async (entries) => {
            const last = entries[entries.length - 1];
            this.#say(last.message, last.type === WARNING);
            await this.refresh();
            return false;
        });
    }
}

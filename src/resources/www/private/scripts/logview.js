// The program's log, read incrementally while the view is open. Every type is
// fetched and the type filter only hides rows, so turning a type back on
// shows its messages again without asking the server for the whole log.
"use strict";

import {getJson} from "./api.js?v=${CACHEID}";
import {el, tr} from "./dom.js?v=${CACHEID}";
import {formatDateWithSeconds} from "./format.js?v=${CACHEID}";

const POLL_INTERVAL = 2000;
const MAX_ROWS = 5000;

// The log's message types are bit values.
const TYPES = Object.freeze([
    [1, "normal", tr(String.raw`ZDX_TR(Normal Messages)ZDX_TR[CONTEXT=ExecutionLogWidget]`)],
    [2, "info", tr(String.raw`ZDX_TR(Information Messages)ZDX_TR[CONTEXT=ExecutionLogWidget]`)],
    [4, "warning", tr(String.raw`ZDX_TR(Warning Messages)ZDX_TR[CONTEXT=ExecutionLogWidget]`)],
    [8, "critical", tr(String.raw`ZDX_TR(Critical Messages)ZDX_TR[CONTEXT=ExecutionLogWidget]`)]
]);

const T = Object.freeze({
    time: tr(String.raw`ZDX_TR(Time)ZDX_TR[CONTEXT=ExecutionLogWidget]`),
    type: tr(String.raw`ZDX_TR(Type)ZDX_TR[CONTEXT=ExecutionLogWidget]`),
    message: tr(String.raw`ZDX_TR(Message)ZDX_TR[CONTEXT=ExecutionLogWidget]`),
    normal: tr(String.raw`ZDX_TR(Normal)ZDX_TR[CONTEXT=ExecutionLogWidget]`),
    info: tr(String.raw`ZDX_TR(Information)ZDX_TR[CONTEXT=ExecutionLogWidget]`),
    warning: tr(String.raw`ZDX_TR(Warning)ZDX_TR[CONTEXT=ExecutionLogWidget]`),
    critical: tr(String.raw`ZDX_TR(Critical)ZDX_TR[CONTEXT=ExecutionLogWidget]`)
});

const typeOf = (value) => TYPES.find(([bit]) => bit === value) ?? TYPES[0];

export class LogView {
    #root;
    #body;
    #scroller;
    #error;
    #lastKnownId = -1;
    #open = false;
    #timer = null;
    #generation = 0;

    constructor(root) {
        this.#root = root;
        root.classList.add("log-view");
        root.replaceChildren();

        const filters = el("div", {className: "log-filters"});
        for (const [, name, label] of TYPES) {
            const box = el("input", {type: "checkbox", checked: true, className: "log-filter", dataset: {type: name}});
            box.addEventListener("change", () => root.classList.toggle(`hide-${name}`, !box.checked));
            filters.append(el("label", {className: `log-filter-label ${name}`}, box, " ", label));
        }
        this.#error = el("p", {className: "details-error", hidden: true, attrs: {role: "alert"}});
        this.#body = el("tbody");
        this.#scroller = el("div", {className: "log-scroll"},
            el("table", {className: "details-table log-table"},
                el("thead", null, el("tr", null, el("th", null, T.time), el("th", null, T.type),
                    el("th", null, T.message))),
                this.#body));
        root.append(filters, this.#error, this.#scroller);

        document.addEventListener("visibilitychange", () => {
            if (document.hidden)
                this.#stop();
            else if (this.#open)
                this.#restart();
        });
    }

    open() {
        if (this.#open)
            return;
        this.#open = true;
        this.#restart();
    }

    close() {
        this.#open = false;
        this.#stop();
    }

    #stop() {
        ++this.#generation;
        clearTimeout(this.#timer);
        this.#timer = null;
    }

    #restart() {
        this.#stop();
        if (!document.hidden)
            this.#poll(this.#generation);
    }

    async #poll(generation) {
        this.#timer = null;
        const isCurrent = () => this.#open && (generation === this.#generation);
        try {
            const messages = await getJson("log/main", {last_known_id: this.#lastKnownId});
            if (isCurrent()) {
                this.#append(messages);
                this.#error.hidden = true;
            }
        }
        catch (error) {
            if (isCurrent()) {
                this.#error.textContent = (error && error.message) ? error.message : String(error);
                this.#error.hidden = false;
            }
        }
        if (isCurrent() && !document.hidden)
            this.#timer = setTimeout(() => this.#poll(generation), POLL_INTERVAL);
    }

    #append(messages) {
        if (messages.length === 0)
            return;
        const scroller = this.#scroller;
        // Follow new messages only when the user has not scrolled up to read.
        const atBottom = (scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight) < 8;
        const fragment = document.createDocumentFragment();
        // Of a long backlog only the rows that would be kept are made.
        for (const message of messages.slice(-MAX_ROWS)) {
            const [, name] = typeOf(message.type);
            fragment.append(el("tr", {className: `log-row ${name}`, dataset: {id: String(message.id)}},
                el("td", {className: "time"}, formatDateWithSeconds(message.timestamp)),
                el("td", {className: "type"}, T[name]),
                el("td", {className: "message"}, String(message.message ?? ""))));
        }
        this.#body.append(fragment);
        for (const message of messages)
            this.#lastKnownId = Math.max(this.#lastKnownId, Number(message.id));
        for (let excess = this.#body.rows.length - MAX_ROWS; excess > 0; --excess)
            this.#body.firstElementChild.remove();
        if (atBottom)
            scroller.scrollTop = scroller.scrollHeight;
    }
}

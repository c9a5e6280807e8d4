// The torrent list's columns as the user arranged them: widths dragged at a
// header's right edge and columns hidden from the column menu, kept in the
// browser. One style sheet of our own applies both, so no row is touched
// and drawing the list costs the same.
"use strict";

import {el} from "./dom.js?v=${CACHEID}";

const STORE = "zendrix.columns";
// A column stays wide enough to grab again; a stored width past the upper
// bound is a broken entry, not a wish.
const MIN_WIDTH = 32;
const MAX_WIDTH = 2000;
// The name column is never hidden and keeps at least this room.
const NAME_MIN_WIDTH = 220;
// The same width as the narrow layout's break, where the phone layout takes
// over the columns.
const WIDE = "(min-width: 761px)";

function loadStored(known) {
    let stored = null;
    try {
        stored = JSON.parse(localStorage.getItem(STORE) ?? "null");
    }
    catch {
        stored = null;
    }
    const widths = new Map();
    for (const [column, width] of Object.entries(stored?.widths ?? {})) {
        if (known.has(column) && Number.isFinite(width) && (width >= MIN_WIDTH) && (width <= MAX_WIDTH))
            widths.set(column, Math.round(width));
    }
    const hidden = new Set((Array.isArray(stored?.hidden) ? stored.hidden : [])
        .filter((column) => known.has(column) && (column !== "name")));
    return {widths, hidden};
}

export class Columns {
    constructor(table, headerRow, menu) {
        this.table = table;
        this.headerRow = headerRow;
        this.menu = menu;
        this.headers = [...headerRow.querySelectorAll("th[data-col]")];
        // The widths the page's own style gives, before any of ours applies.
        this.defaults = new Map(this.headers.map((th) => [th.dataset.col, parseFloat(getComputedStyle(th).width)]));
        ({widths: this.widths, hidden: this.hidden} = loadStored(new Set(this.defaults.keys())));
        this.sheet = new CSSStyleSheet();
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, this.sheet];

        for (const th of this.headers) {
            const grip = el("span", {className: "col-resize", attrs: {"aria-hidden": "true"}});
            grip.addEventListener("pointerdown", (event) => this.startResize(event, th, grip));
            // Letting go of a grip is no click on the header (which sorts).
            grip.addEventListener("click", (event) => event.stopPropagation());
            th.append(grip);
        }
        table.addEventListener("mouseover", (event) => Columns.showCutText(event));
        menu.addEventListener("click", (event) => {
            const button = event.target.closest("button[data-col]");
            if (button && !button.disabled)
                this.toggle(button.dataset.col);
        });
        this.fillMenu();
        this.apply();
    }

    // A cut cell shows its whole text on hover.
    static showCutText(event) {
        const cell = event.target.closest?.("td[data-col], th[data-col]");
        if (!cell || (cell.dataset.col === "name") || (cell.dataset.col === "progress"))
            return;
        if (cell.scrollWidth > cell.clientWidth)
            cell.title = cell.textContent;
        else if (cell.hasAttribute("title"))
            cell.removeAttribute("title");
    }

    fillMenu() {
        this.menu.replaceChildren(...this.headers.map((th) => {
            const column = th.dataset.col;
            return el("li", {attrs: {role: "none"}}, el("button", {
                type: "button", dataset: {col: column}, disabled: column === "name",
                attrs: {role: "menuitemcheckbox", "aria-checked": String(!this.hidden.has(column))},
            }, th.textContent.trim()));
        }));
    }

    toggle(column) {
        if (this.hidden.has(column))
            this.hidden.delete(column);
        else
            this.hidden.add(column);
        this.menu.querySelector(`button[data-col="${CSS.escape(column)}"]`)
            ?.setAttribute("aria-checked", String(!this.hidden.has(column)));
        this.apply();
        this.save();
    }

    startResize(event, th, grip) {
        if (event.button !== 0)
            return;
        event.preventDefault();
        event.stopPropagation();
        const column = th.dataset.col;
        const startX = event.clientX;
        const startWidth = th.getBoundingClientRect().width;
        grip.setPointerCapture(event.pointerId);
        const move = (moved) => {
            const width = Math.round(startWidth + moved.clientX - startX);
            this.widths.set(column, Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, width)));
            this.apply();
        };
        const end = () => {
            grip.removeEventListener("pointermove", move);
            grip.removeEventListener("pointerup", end);
            grip.removeEventListener("pointercancel", end);
            this.save();
        };
        grip.addEventListener("pointermove", move);
        grip.addEventListener("pointerup", end);
        grip.addEventListener("pointercancel", end);
    }

    apply() {
        const rules = [...this.hidden].map((column) => `#torrent-table [data-col="${column}"] { display: none; }`);
        if (this.widths.size > 0 || this.hidden.size > 0) {
            const wide = [];
            // The table is as wide as its shown columns need, the name
            // column taking what the window has beyond that.
            let total = this.widths.get("name") ?? NAME_MIN_WIDTH;
            for (const [column, width] of this.defaults) {
                if ((column !== "name") && !this.hidden.has(column))
                    total += this.widths.get(column) ?? width;
            }
            wide.push(`#torrent-table { min-width: ${Math.round(total)}px; }`);
            for (const [column, width] of this.widths)
                wide.push(`#torrent-table th[data-col="${column}"] { width: ${width}px; }`);
            rules.push(`@media ${WIDE} { ${wide.join(" ")} }`);
        }
        this.sheet.replaceSync(rules.join("\n"));
    }

    save() {
        localStorage.setItem(STORE, JSON.stringify({widths: Object.fromEntries(this.widths), hidden: [...this.hidden]}));
    }
}

// A long list of equal-height rows of which only those in view exist in the
// document: a sizer as tall as every row together sits in the scroller and
// the drawn rows lie on it at their places. Rows leaving the view are reused
// for those entering it, and a row is refilled only when its item or index
// changed, so ten thousand items scroll as smoothly as ten.
"use strict";

import {el} from "./dom.js?v=${CACHEID}";

// Rows drawn beyond the visible ones, so a small scroll needs no redraw.
const OVERSCAN = 8;

export class VirtualRows {
    // scroller: the element that scrolls (overflow: auto), its first child
    // may be a header that stays (position: sticky) and is skipped.
    // options: {createRow() -> Element, fillRow(row, item, index),
    //           rowHeight (px, a first guess; the drawn rows are measured),
    //           className (of the sizer), role (of the sizer)}
    constructor(scroller, options) {
        this.scroller = scroller;
        this.createRow = options.createRow;
        this.fillRow = options.fillRow;
        this.rowHeight = options.rowHeight ?? 28;
        this.items = [];
        this.rows = new Map();          // index -> row element
        this.sizer = el("div", {className: options.className ?? "vrows"});
        if (options.role)
            this.sizer.setAttribute("role", options.role);
        this.sizer.style.position = "relative";
        // The sizer's offsetTop is measured from the scroller.
        if (getComputedStyle(this.scroller).position === "static")
            this.scroller.style.position = "relative";
        this.scroller.append(this.sizer);
        this.drawPending = false;
        this.scroller.addEventListener("scroll", () => this.scheduleDraw(), {passive: true});
        new ResizeObserver(() => this.scheduleDraw()).observe(this.scroller);
    }

    // Shows these items; rows already drawn are refilled.
    setItems(items) {
        this.items = items;
        this.refresh();
    }

    // Refills every drawn row from its item (after the items changed in place).
    refresh() {
        for (const row of this.rows.values())
            row.item_ = undefined;
        this.draw();
    }

    scheduleDraw() {
        if (this.drawPending)
            return;
        this.drawPending = true;
        requestAnimationFrame(() => {
            this.drawPending = false;
            this.draw();
        });
    }

    // The height above the rows inside the scroller (a sticky header).
    get offset() {
        return this.sizer.offsetTop;
    }

    draw() {
        const count = this.items.length;
        const first = this.rows.values().next().value;
        if (first && (first.offsetHeight > 0))
            this.rowHeight = first.offsetHeight;
        const height = this.rowHeight;
        this.sizer.style.height = `${count * height}px`;
        const top = Math.max(0, this.scroller.scrollTop - this.offset);
        const from = Math.max(0, Math.floor(top / height) - OVERSCAN);
        const to = Math.min(count, Math.ceil((top + this.scroller.clientHeight) / height) + OVERSCAN);
        const spare = [];
        for (const [index, row] of this.rows) {
            if ((index < from) || (index >= to)) {
                this.rows.delete(index);
                spare.push(row);
            }
        }
        for (let index = from; index < to; ++index) {
            let row = this.rows.get(index);
            if (!row) {
                row = spare.pop() ?? this.newRow();
                this.rows.set(index, row);
                row.style.transform = `translateY(${index * height}px)`;
                row.item_ = undefined;
            }
            else if (row.top_ !== index * height)
                row.style.transform = `translateY(${index * height}px)`;
            row.top_ = index * height;
            const item = this.items[index];
            if ((row.item_ !== item) || (row.index_ !== index)) {
                row.item_ = item;
                row.index_ = index;
                row.setAttribute("aria-posinset", String(index + 1));
                row.setAttribute("aria-setsize", String(count));
                this.fillRow(row, item, index);
            }
            if (!row.isConnected)
                this.sizer.append(row);
        }
        for (const row of spare) {
            row.remove();
            row.item_ = undefined;
        }
    }

    newRow() {
        const row = this.createRow();
        row.style.position = "absolute";
        row.style.left = "0";
        row.style.right = "0";
        row.style.top = "0";
        return row;
    }

    // The drawn row of an index, or null when it is out of view.
    rowAt(index) {
        return this.rows.get(index) ?? null;
    }

    // The index of a drawn row (or of an element inside one), or -1.
    indexOf(node) {
        for (let at = node; at && (at !== this.sizer); at = at.parentNode) {
            if (at.parentNode === this.sizer)
                return at.index_ ?? -1;
        }
        return -1;
    }

    // Scrolls as little as needed to bring the index into view, and draws.
    scrollToIndex(index) {
        const height = this.rowHeight;
        const top = this.offset + (index * height);
        const viewTop = this.scroller.scrollTop + this.offset;
        if (top < viewTop)
            this.scroller.scrollTop = top - this.offset;
        else if (top + height > this.scroller.scrollTop + this.scroller.clientHeight)
            this.scroller.scrollTop = top + height - this.scroller.clientHeight;
        this.draw();
    }

    // How many rows fit in the scroller (for Page Up and Page Down).
    get pageSize() {
        return Math.max(1, Math.floor((this.scroller.clientHeight - this.offset) / this.rowHeight) - 1);
    }
}

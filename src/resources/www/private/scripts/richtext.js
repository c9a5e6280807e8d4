// Rich text from strangers (an RSS article's description) turned into DOM
// nodes of the page through an allow-list: the text is parsed into an inert
// document (nothing in it runs or loads), then walked, and only known
// harmless elements with a few checked attributes are rebuilt in the page.
// Scripts, styles, frames, forms and event attributes never come across;
// links open only web or magnet addresses in a new tab, and images become
// links to them, so nothing is fetched from elsewhere without a click.
"use strict";

import {el} from "./dom.js?v=${CACHEID}";

// Bounds on what one description may cost the page.
const MAX_TEXT = 256 * 1024;
const MAX_NODES = 5000;
const MAX_DEPTH = 40;

// Elements kept as they are (with none of their attributes unless listed).
const KEPT = new Set([
    "p", "br", "hr", "b", "strong", "i", "em", "u", "s", "strike", "del", "ins", "small", "sub", "sup", "mark",
    "code", "pre", "kbd", "samp", "blockquote", "q", "cite", "abbr", "ul", "ol", "li", "dl", "dt", "dd",
    "h1", "h2", "h3", "h4", "h5", "h6", "table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption",
    "span", "div", "section", "article", "header", "footer", "figure", "figcaption", "center", "font",
]);
// Elements dropped with everything inside them.
const DROPPED = new Set([
    "script", "style", "iframe", "frame", "frameset", "object", "embed", "applet", "noscript", "template",
    "svg", "math", "head", "title", "meta", "link", "base", "form", "input", "button", "select", "textarea",
    "option", "audio", "video", "source", "track", "canvas", "map", "area", "dialog", "portal",
]);
// Headings of a description are placed under the article's own title.
const RENAMED = {h1: "h4", h2: "h4", h3: "h5"};
const SAFE_SCHEMES = new Set(["http:", "https:", "magnet:"]);

// The address when it is an absolute web or magnet link, otherwise null.
export function safeUrl(raw) {
    if (typeof raw !== "string")
        return null;
    try {
        const url = new URL(raw.trim());
        return SAFE_SCHEMES.has(url.protocol) ? url.href : null;
    }
    catch {
        return null;
    }
}

// A link that opens in a new tab and tells the other site nothing.
export function outsideLink(href, ...children) {
    return el("a", {href, target: "_blank", rel: "noopener noreferrer nofollow", referrerPolicy: "no-referrer"},
        ...children);
}

const looksLikeMarkup = (source) => /<\/?[a-z][^>]*>|&[a-z#0-9]+;/i.test(source);

// A fragment holding the description as page nodes; plain text stays text.
export function richText(source) {
    const fragment = document.createDocumentFragment();
    const input = String(source ?? "").slice(0, MAX_TEXT);
    if (!looksLikeMarkup(input)) {
        fragment.append(el("p", {className: "plain"}, input));
        return fragment;
    }
    const parsed = new DOMParser().parseFromString(input, "text/html");
    const budget = {nodes: MAX_NODES};
    copyChildren(parsed.body, fragment, 0, budget);
    return fragment;
}

function copyChildren(from, to, depth, budget) {
    for (const child of from.childNodes) {
        if (budget.nodes <= 0)
            return;
        --budget.nodes;
        if (child.nodeType === Node.TEXT_NODE)
            to.append(document.createTextNode(child.data));
        else if (child.nodeType === Node.ELEMENT_NODE)
            copyElement(child, to, depth, budget);
        // Comments, processing instructions and the rest are left out.
    }
}

function copyElement(source, to, depth, budget) {
    const tag = source.localName;
    if (DROPPED.has(tag))
        return;
    // Too deep: the text survives, the nesting does not.
    if (depth >= MAX_DEPTH) {
        to.append(document.createTextNode(source.textContent ?? ""));
        return;
    }
    if (tag === "img") {
        const href = safeUrl(source.getAttribute("src"));
        const label = `[${source.getAttribute("alt") || source.getAttribute("title") || "image"}]`;
        to.append(href ? outsideLink(href, label) : document.createTextNode(label));
        return;
    }
    let node;
    if (tag === "a") {
        const href = safeUrl(source.getAttribute("href"));
        node = href ? outsideLink(href) : el("span");
    }
    else if (KEPT.has(tag)) {
        node = document.createElement(RENAMED[tag] ?? ((tag === "font") || (tag === "center") ? "span" : tag));
        if ((tag === "td") || (tag === "th")) {
            for (const name of ["colspan", "rowspan"]) {
                const span = Number.parseInt(source.getAttribute(name) ?? "", 10);
                if ((span > 1) && (span <= 100))
                    node.setAttribute(name, String(span));
            }
        }
    }
    else {
        // An unknown element keeps its content, not itself.
        copyChildren(source, to, depth + 1, budget);
        return;
    }
    const title = source.getAttribute("title");
    if (title)
        node.title = title;
    copyChildren(source, node, depth + 1, budget);
    to.append(node);
}

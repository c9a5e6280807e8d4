// Builds DOM nodes without parsing markup: texts always become text nodes and
// attributes are set one by one, so data from the API can never turn into
// elements or scripts.
"use strict";

// el("td", {className: "num", dataset: {col: "size"}}, "12 MiB", childNode)
export function el(tag, props, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props ?? {})) {
        if (value === undefined || value === null)
            continue;
        if (key === "dataset")
            Object.assign(node.dataset, value);
        else if (key === "attrs") {
            for (const [name, attr] of Object.entries(value))
                node.setAttribute(name, String(attr));
        }
        else if (key.startsWith("on") && (typeof value === "function"))
            node.addEventListener(key.slice(2).toLowerCase(), value);
        else
            node[key] = value;
    }
    append(node, children);
    return node;
}

export function append(node, children) {
    for (const child of children.flat(Infinity)) {
        if (child === undefined || child === null || child === false)
            continue;
        node.append((child instanceof Node) ? child : document.createTextNode(String(child)));
    }
    return node;
}

// Replaces every child of a node.
export function replaceChildren(node, ...children) {
    node.replaceChildren();
    return append(node, children);
}

// A translated text kept in the page: <span data-text="key">…</span> inside
// #texts. Falls back to the key itself.
const textCache = new Map();
export function text(key) {
    if (textCache.has(key))
        return textCache.get(key);
    const node = document.querySelector(`#texts [data-text="${CSS.escape(key)}"]`);
    const value = node ? node.textContent : key;
    textCache.set(key, value);
    return value;
}

// Texts a module that loads later brings along, looked up as those of the page.
export function defineTexts(entries) {
    for (const [key, value] of Object.entries(entries))
        textCache.set(key, value);
}

// A translated text written into a script: the server writes a double quote
// of a translation as an HTML entity.
export const tr = (translated) => translated.replaceAll("&#34;", "\"");

// Fills %1, %2… of a text in one pass, so a value that holds "%2" or "$&" is
// inserted as it is.
export const fill = (template, ...values) => template.replace(/%(\d)/g, (marker, n) => String(values[n - 1] ?? marker));

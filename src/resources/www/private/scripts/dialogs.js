// Small dialogs: a generic form of a few fields, messages at the corner.
"use strict";

import {el, replaceChildren} from "./dom.js?v=${CACHEID}";

// Shows #input-dialog with the given fields and resolves with their values
// (an object by field name), or null when cancelled. onSubmit may throw to
// keep the dialog open with the error shown.
// fields: [{name, label, type: "text"|"number"|"select"|"textarea", value, options: [{value, label}], required}],
// or {name, type: "custom", node, read()}: a node of its own whose value read() gives (and may throw for).
export function askFields(title, fields, onSubmit) {
    const dialog = document.getElementById("input-dialog");
    const form = document.getElementById("input-form");
    const error = document.getElementById("input-error");
    document.getElementById("input-title").textContent = title;
    error.textContent = "";
    const inputs = fields.map((field) => {
        const id = `input-${field.name}`;
        let input;
        if (field.type === "custom")
            return {field, input: field.node};
        if (field.type === "select") {
            input = el("select", {id});
            for (const option of field.options ?? [])
                input.append(el("option", {value: option.value}, option.label));
            input.value = field.value ?? "";
        }
        else if (field.type === "textarea")
            input = el("textarea", {id, rows: 4, value: field.value ?? "", spellcheck: false});
        else {
            input = el("input", {id, type: field.type ?? "text", value: field.value ?? "", autocomplete: "off"});
            if (field.type === "number") {
                input.min = "0";
                input.step = "any";
            }
            if (field.list)
                input.setAttribute("list", field.list);
        }
        input.required = Boolean(field.required);
        if (field.readOnly)
            input.readOnly = true;
        return {field, input};
    });
    replaceChildren(document.getElementById("input-fields"),
        inputs.map(({field, input}) => ((field.type === "custom") ? input
            : [el("label", {htmlFor: input.id}, field.label), input])));

    return new Promise((resolve) => {
        const finish = (value) => {
            form.removeEventListener("submit", submit);
            document.getElementById("input-cancel").removeEventListener("click", cancel);
            dialog.removeEventListener("cancel", cancel);
            if (dialog.open)
                dialog.close();
            resolve(value);
        };
        const submit = async (event) => {
            event.preventDefault();
            try {
                const values = Object.fromEntries(inputs.map(({field, input}) => [field.name,
                    (field.type === "custom") ? field.read() : input.value]));
                if (onSubmit)
                    await onSubmit(values);
                finish(values);
            }
            catch (e) {
                error.textContent = e.message;
            }
        };
        const cancel = (event) => {
            event?.preventDefault();
            finish(null);
        };
        form.addEventListener("submit", submit);
        document.getElementById("input-cancel").addEventListener("click", cancel);
        dialog.addEventListener("cancel", cancel);
        dialog.showModal();
        const first = (inputs[0]?.field.type === "custom")
            ? inputs[0].input.querySelector("input, select, textarea, button") : inputs[0]?.input;
        first?.focus();
        if (first?.select && (first.type !== "select-one"))
            first.select();
    });
}

let toastBox = null;

// A short message at the bottom right; errors stay a little longer.
export function toast(message, isError = false) {
    if (!toastBox) {
        toastBox = el("div", {id: "toast", attrs: {role: "status", "aria-live": "polite"}});
        document.body.append(toastBox);
    }
    const item = el("div", {className: isError ? "error" : ""}, message);
    toastBox.append(item);
    setTimeout(() => item.remove(), isError ? 8000 : 4000);
}

// Puts lines of text on the clipboard where the page may write it, and shows
// them in a dialog to copy by hand where it may not (no secure context).
export async function copyTexts(lines, title, copiedMessage) {
    const value = lines.join("\n");
    if (navigator.clipboard && window.isSecureContext) {
        await navigator.clipboard.writeText(value);
        toast(copiedMessage);
        return;
    }
    await askFields(title, [{name: "copy", label: title, type: "textarea", value, readOnly: true}]);
}

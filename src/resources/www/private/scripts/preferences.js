// The preferences view: reads app/preferences into the form and sends back
// only what the user changed. Every field carries data-pref (the key of the
// preferences object) and data-type (how its value crosses the API).
"use strict";

import {ApiError, getJson, post} from "../scripts/api.js?v=${CACHEID}";
import {el, replaceChildren, text} from "../scripts/dom.js?v=${CACHEID}";

const form = document.getElementById("prefs-form");
const statusLine = document.getElementById("prefs-status");
const saveButton = document.getElementById("prefs-save");
const scanRows = document.getElementById("scan-dirs-rows");
const passwordConfirm = document.getElementById("web-ui-password-confirm");

// Keys the server applies only together: a share limit's value is read only
// while its switch is applied, a schedule time needs both hour and minute,
// and a listening port is ignored while the random port is asked for.
const LINKED_KEYS = [
    ["max_ratio_enabled", "max_ratio"],
    ["max_seeding_time_enabled", "max_seeding_time"],
    ["max_inactive_seeding_time_enabled", "max_inactive_seeding_time"],
    ["schedule_from_hour", "schedule_from_min"],
    ["schedule_to_hour", "schedule_to_min"],
    ["random_port", "listen_port"],
];

// What the form showed right after the last load, in API form, per key,
// and the text of each number field then.
let baseline = new Map();
let loadedNumbers = new Map();
// Password fields the user typed into since the last load.
const typedSecrets = new Set();
let saving = false;

const isFramed = () => window.parent !== window;
const prefFields = () => [...form.querySelectorAll("[data-pref]")];
const isSecret = (field) => field.hasAttribute("data-secret");
const isNumberField = (field) => (field.dataset.type === "int") || (field.dataset.type === "float");
// One pass, so a folder name holding "%2" stays as typed.
const format = (template, ...args) => template.replace(/%(\d)/g, (match, index) => String(args[index - 1] ?? match));

function setStatus(message, kind) {
    statusLine.textContent = message;
    statusLine.className = kind ?? "";
}

function errorText(error) {
    if (error instanceof ApiError)
        return error.message;
    return text("unreachable");
}

// The label of a field, for messages: its own <label>, or its row's.
function fieldName(field) {
    const label = form.querySelector(`label[for="${CSS.escape(field.id)}"]`)
        ?? field.closest(".row")?.querySelector("label");
    const name = (label?.textContent ?? field.dataset.pref ?? field.id).trim().replace(/[:：]\s*$/, "");
    // "Upload" alone could be either limit: the group tells which.
    const legend = field.closest("fieldset.group")?.querySelector("legend")?.textContent.trim();
    return legend ? `${name} (${legend})` : name;
}

// ---- Sections --------------------------------------------------------------

// On a phone the tabs scroll sideways: keep the chosen one in sight without
// scrolling anything outside the list (the page may sit in a frame).
function revealTab(tab) {
    const strip = document.getElementById("prefs-nav");
    if (strip.scrollWidth <= strip.clientWidth)
        return;
    const left = tab.offsetLeft - strip.offsetLeft;
    if (left < strip.scrollLeft)
        strip.scrollLeft = left;
    else if (left + tab.offsetWidth > strip.scrollLeft + strip.clientWidth)
        strip.scrollLeft = left + tab.offsetWidth - strip.clientWidth;
}

function showSection(id) {
    for (const tab of document.querySelectorAll("#prefs-nav [data-section]")) {
        const selected = tab.dataset.section === id;
        tab.setAttribute("aria-selected", String(selected));
        tab.tabIndex = selected ? 0 : -1;
        document.getElementById(`section-${tab.dataset.section}`).hidden = !selected;
        if (selected)
            revealTab(tab);
    }
    try {
        sessionStorage.setItem("zendrix.preferences.section", id);
    }
    catch {
        // Storage may be off; the first section is shown next time then.
    }
}

function setUpSections() {
    const tabs = [...document.querySelectorAll("#prefs-nav [data-section]")];
    for (const tab of tabs) {
        tab.addEventListener("click", () => showSection(tab.dataset.section));
        tab.addEventListener("keydown", (event) => {
            const step = {ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1}[event.key];
            if (!step)
                return;
            event.preventDefault();
            const next = tabs[(tabs.indexOf(tab) + step + tabs.length) % tabs.length];
            showSection(next.dataset.section);
            next.focus();
        });
    }
    let remembered = null;
    try {
        remembered = sessionStorage.getItem("zendrix.preferences.section");
    }
    catch {
        remembered = null;
    }
    showSection(tabs.some((tab) => tab.dataset.section === remembered) ? remembered : tabs[0].dataset.section);
    window.addEventListener("resize", () => {
        const current = tabs.find((tab) => tab.getAttribute("aria-selected") === "true");
        if (current)
            revealTab(current);
    });
}

// ---- Watched folders -------------------------------------------------------

// One row: the folder, where its torrents are saved (0 the folder itself,
// 1 the default save path, or a path of its own).
function addScanRow(folder = "", target = 1) {
    const folderInput = el("input", {type: "text", className: "scan-folder", value: folder, spellcheck: false,
        placeholder: text("scanFolder"),
        attrs: {"aria-label": text("scanFolder"), autocomplete: "off"}});
    const choice = el("select", {className: "scan-target", attrs: {"aria-label": text("scanSavePath")}},
        el("option", {value: "0"}, text("scanMonitored")),
        el("option", {value: "1"}, text("scanDefault")),
        el("option", {value: "other"}, text("scanOther")));
    const pathInput = el("input", {type: "text", className: "scan-path", spellcheck: false, placeholder: text("scanSavePath"),
        attrs: {"aria-label": text("scanSavePath"), autocomplete: "off"}});
    if (typeof target === "string") {
        choice.value = "other";
        pathInput.value = target;
    }
    else {
        choice.value = (target === 0) ? "0" : "1";
    }
    pathInput.hidden = choice.value !== "other";
    choice.addEventListener("change", () => {
        pathInput.hidden = choice.value !== "other";
        if (!pathInput.hidden)
            pathInput.focus();
    });
    const row = el("tr", {},
        el("td", {}, folderInput),
        el("td", {}, choice, pathInput),
        el("td", {}, el("button", {type: "button", className: "secondary small", title: text("remove"),
            attrs: {"aria-label": text("remove")}, onclick: () => row.remove()}, "✕")));
    scanRows.append(row);
    return row;
}

function fillScanDirs(value) {
    replaceChildren(scanRows);
    for (const [folder, target] of Object.entries(value ?? {}))
        addScanRow(folder, target);
}

function readScanDirs() {
    const result = {};
    for (const row of scanRows.rows) {
        const folderInput = row.querySelector(".scan-folder");
        const folder = folderInput.value.trim();
        if (folder === "")
            continue;
        if (!folder.startsWith("/"))
            return {problem: format(text("folderRelative"), folder), field: folderInput};
        if (Object.hasOwn(result, folder))
            return {problem: format(text("folderTwice"), folder), field: folderInput};
        const choice = row.querySelector(".scan-target").value;
        if (choice === "other") {
            const pathInput = row.querySelector(".scan-path");
            const path = pathInput.value.trim();
            if (path === "")
                return {problem: format(text("savePathEmpty"), folder), field: pathInput};
            result[folder] = path;
        }
        else {
            result[folder] = Number(choice);
        }
    }
    return {value: result};
}

// ---- Reading and filling fields --------------------------------------------

function fillField(field, value) {
    const type = field.dataset.type;
    if (type === "scan-dirs") {
        fillScanDirs(value);
        return;
    }
    if (isSecret(field)) {
        field.value = "";
        return;
    }
    if (type === "bool" && field.type === "checkbox") {
        field.checked = Boolean(value);
        return;
    }
    if ((type === "int") || (type === "float")) {
        let number = Number(value);
        // A limit that is off reads as -1; the field shows what switching it on would use.
        if ((number < 0) && (field.dataset.unset !== undefined))
            number = Number(field.dataset.unset);
        const scale = Number(field.dataset.scale ?? 1);
        if (scale !== 1)
            number = Math.round(number / scale);
        field.value = (field.dataset.pad) ? String(number).padStart(Number(field.dataset.pad), "0") : String(number);
        return;
    }
    const textValue = String(value);
    if ((field.tagName === "SELECT") && ![...field.options].some((option) => option.value === textValue)) {
        // A value the list does not know (an old setting, an interface that
        // is gone) is kept rather than silently replaced.
        field.append(el("option", {value: textValue}, textValue));
    }
    field.value = textValue;
}

// {value} in API form, or {problem} with the text to show.
function readField(field) {
    const type = field.dataset.type;
    if (type === "scan-dirs")
        return readScanDirs();
    if (type === "bool")
        return {value: (field.type === "checkbox") ? field.checked : (field.value === "true")};
    if ((type === "int") || (type === "float")) {
        const raw = field.value.trim();
        const name = fieldName(field);
        if (field.validity?.badInput || (raw === "") || !Number.isFinite(Number(raw)))
            return {problem: format(text("notANumber"), name)};
        const number = Number(raw);
        if ((type === "int") && !Number.isInteger(number))
            return {problem: format(text("notWhole"), name)};
        if ((field.min !== "") && (number < Number(field.min)))
            return {problem: format(text("tooSmall"), name, field.min)};
        if ((field.max !== "") && (number > Number(field.max)))
            return {problem: format(text("tooLarge"), name, field.max)};
        const scale = Number(field.dataset.scale ?? 1);
        return {value: number * scale};
    }
    return {value: field.value};
}

function sameValue(a, b) {
    return JSON.stringify(a) === JSON.stringify(b);
}

// The values the form shows now, per key, or the first problem and its field.
function readForm() {
    const values = new Map();
    for (const field of prefFields()) {
        const key = field.dataset.pref;
        if (isSecret(field) || !baseline.has(key))
            continue;
        // An untouched number stays as the server gave it, even where it
        // lies outside what the field would accept from the user.
        if (isNumberField(field) && (field.value === loadedNumbers.get(key))) {
            values.set(key, baseline.get(key));
            continue;
        }
        const result = readField(field);
        if (result.problem !== undefined)
            return {problem: result.problem, field: result.field ?? field};
        values.set(key, result.value);
    }
    return {values};
}

// Fields inside a fieldset marked data-requires="key" are usable only while
// that switch is on ("!key": while it is off).
function updateDependents() {
    for (const group of form.querySelectorAll("fieldset[data-requires]")) {
        const inverted = group.dataset.requires.startsWith("!");
        const master = document.getElementById(`pref-${group.dataset.requires.replace(/^!/, "")}`);
        group.disabled = master ? (master.checked === inverted) || master.disabled : false;
    }
}

function fillForm(preferences) {
    for (const field of prefFields()) {
        const key = field.dataset.pref;
        const value = preferences[key];
        // web_ui_password is never sent to us; other keys the server did not
        // give (an RSS service that failed to start) stay untouched.
        if (((value === undefined) || (value === null)) && !isSecret(field)) {
            field.disabled = true;
            continue;
        }
        field.disabled = false;
        fillField(field, value);
    }
    typedSecrets.clear();
    passwordConfirm.value = "";
    updateDependents();

    baseline = new Map();
    loadedNumbers = new Map();
    for (const field of prefFields()) {
        const value = preferences[field.dataset.pref];
        if (isSecret(field) || (value === undefined) || (value === null))
            continue;
        const result = readField(field);
        baseline.set(field.dataset.pref, (result.problem === undefined) ? result.value : value);
        if (isNumberField(field))
            loadedNumbers.set(field.dataset.pref, field.value);
    }
}

// ---- Network interfaces ----------------------------------------------------

async function loadInterfaces(current) {
    const select = document.getElementById("pref-current_network_interface");
    try {
        const interfaces = await getJson("app/networkInterfaceList");
        for (const iface of interfaces) {
            if (![...select.options].some((option) => option.value === iface.value))
                select.append(el("option", {value: iface.value}, iface.name || iface.value));
        }
        select.value = current ?? select.value;
    }
    catch {
        // The list only helps choosing; the field keeps working without it.
    }
    await loadAddresses(select.value);
}

async function loadAddresses(iface) {
    const list = document.getElementById("interface-addresses");
    try {
        const addresses = await getJson("app/networkInterfaceAddressList", {iface});
        replaceChildren(list, addresses.map((address) => el("option", {value: address})));
    }
    catch {
        replaceChildren(list);
    }
}

// ---- Load and save ---------------------------------------------------------

async function load() {
    const preferences = await getJson("app/preferences");
    fillForm(preferences);
    return preferences;
}

function markInvalid(field) {
    field.setAttribute("aria-invalid", "true");
    const section = field.closest(".prefs-section");
    if (section?.hidden)
        showSection(section.id.replace(/^section-/, ""));
    field.focus();
}

function clearInvalid() {
    for (const field of form.querySelectorAll("[aria-invalid]"))
        field.removeAttribute("aria-invalid");
}

// The request: every changed key, the partners of linked keys, and the
// passwords the user typed (an empty password is never sent).
function buildChanges() {
    const {values, problem, field} = readForm();
    if (problem !== undefined)
        return {problem, field};

    // Port 0 is how the session stores a random port: leaving random ports
    // needs a real one.
    if ((values.get("random_port") === false) && (values.get("listen_port") === 0)
            && (baseline.get("random_port") !== false)) {
        const portField = document.getElementById("pref-listen_port");
        return {problem: format(text("tooSmall"), fieldName(portField), 1), field: portField};
    }

    const changes = {};
    for (const [key, value] of values) {
        if (!sameValue(value, baseline.get(key)))
            changes[key] = value;
    }
    for (const keys of LINKED_KEYS) {
        if (keys.some((key) => Object.hasOwn(changes, key))) {
            for (const key of keys) {
                if (values.has(key))
                    changes[key] = values.get(key);
            }
        }
    }

    for (const key of typedSecrets) {
        const secretField = document.getElementById(`pref-${key}`);
        if (secretField && !secretField.matches(":disabled") && (secretField.value !== ""))
            changes[key] = secretField.value;
    }
    const password = document.getElementById("pref-web_ui_password");
    const typedPassword = typedSecrets.has("web_ui_password") ? password.value : "";
    if ((typedPassword !== "" || passwordConfirm.value !== "") && (typedPassword !== passwordConfirm.value))
        return {problem: text("passwordMismatch"), field: passwordConfirm};
    return {changes};
}

function notifySaved(reload) {
    if (!isFramed())
        return;
    const message = {type: "zendrix:preferences-saved"};
    if (reload)
        message.reload = true;
    window.parent.postMessage(message, location.origin);
}

async function save() {
    if (saving)
        return;
    clearInvalid();
    const {changes, problem, field} = buildChanges();
    if (problem !== undefined) {
        setStatus(problem, "error");
        if (field)
            markInvalid(field);
        return;
    }
    if (Object.keys(changes).length === 0) {
        setStatus(text("noChanges"));
        return;
    }

    saving = true;
    saveButton.disabled = true;
    setStatus(text("saving"));
    try {
        await post("app/setPreferences", {json: JSON.stringify(changes)});
    }
    catch (error) {
        setStatus(format(text("saveFailed"), errorText(error)), "error");
        saving = false;
        saveButton.disabled = false;
        return;
    }

    const localeChanged = Object.hasOwn(changes, "locale");
    try {
        await load();
    }
    catch {
        // Saved all the same (a new port or address may have moved the
        // server): what was sent becomes the state to compare with.
        for (const [key, value] of Object.entries(changes)) {
            if (baseline.has(key))
                baseline.set(key, value);
        }
        typedSecrets.clear();
    }
    saving = false;
    saveButton.disabled = false;
    setStatus(text("saved"), "ok");
    notifySaved(localeChanged);
    if (localeChanged && !isFramed())
        location.reload();
}

function setUpEvents() {
    form.addEventListener("submit", (event) => {
        event.preventDefault();
        save();
    });
    form.addEventListener("change", (event) => {
        if (event.target.type === "checkbox")
            updateDependents();
        if (event.target.id === "pref-current_network_interface")
            loadAddresses(event.target.value);
    });
    form.addEventListener("input", (event) => {
        if (event.target.matches?.("[data-secret]"))
            typedSecrets.add(event.target.dataset.pref);
        if (event.target.hasAttribute?.("aria-invalid"))
            event.target.removeAttribute("aria-invalid");
    });
    document.getElementById("scan-dirs-add").addEventListener("click", () => {
        addScanRow().querySelector(".scan-folder").focus();
    });
    document.addEventListener("keydown", (event) => {
        if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key.toLowerCase() === "s")) {
            event.preventDefault();
            save();
            return;
        }
        // Enter in a one-line field saves; in a text area it starts a new line.
        if ((event.key === "Enter") && !event.isComposing && (event.target.tagName === "SELECT"
                || ((event.target.tagName === "INPUT") && (event.target.type !== "button")))) {
            event.preventDefault();
            save();
        }
    });
}

async function start() {
    setUpSections();
    setUpEvents();
    saveButton.disabled = true;
    setStatus(text("loading"));
    try {
        const preferences = await load();
        setStatus("");
        saveButton.disabled = false;
        loadInterfaces(preferences.current_network_interface);
    }
    catch (error) {
        setStatus(format(text("loadFailed"), errorText(error)), "error");
    }
}

start();

// The torrent menu's actions beyond start, stop and the queue: share limits,
// the on/off options of a selection, setting the location with the folder
// chooser, exporting the .torrent and copying names, hashes and links.
"use strict";

import {joinHashes, post} from "./api.js?v=${CACHEID}";
import {copyTexts, toast} from "./dialogs.js?v=${CACHEID}";
import {tr} from "./dom.js?v=${CACHEID}";


const T = Object.freeze({
    shareLimits: tr(String.raw`ZDX_TR(Share limits)ZDX_TR[CONTEXT=TransferListWidget]`),
    setLocation: tr(String.raw`ZDX_TR(Set location)ZDX_TR[CONTEXT=TransferListWidget]`),
    copied: tr(String.raw`ZDX_TR(Copied.)ZDX_TR[CONTEXT=TransferListWidget]`),
    names: tr(String.raw`ZDX_TR(Names)ZDX_TR[CONTEXT=TransferListWidget]`),
    hashesV1: tr(String.raw`ZDX_TR(Info hashes v1)ZDX_TR[CONTEXT=TransferListWidget]`),
    hashesV2: tr(String.raw`ZDX_TR(Info hashes v2)ZDX_TR[CONTEXT=TransferListWidget]`),
    magnets: tr(String.raw`ZDX_TR(Magnet links)ZDX_TR[CONTEXT=TransferListWidget]`),
    nothingToCopy: tr(String.raw`ZDX_TR(The selected torrents have none.)ZDX_TR[CONTEXT=TransferListWidget]`),
});

// The on/off options: the record's field, and how the API sets them. An
// option the API only toggles is toggled on the torrents that differ from
// the value chosen, so a mixed selection ends up all alike.
const OPTIONS = {
    superSeeding: {field: "super_seeding", set: (hashes, on) => post("torrents/setSuperSeeding",
        {hashes: joinHashes(hashes), value: String(on)})},
    sequential: {field: "seq_dl", toggle: "torrents/toggleSequentialDownload"},
    firstLastPiece: {field: "f_l_piece_prio", toggle: "torrents/toggleFirstLastPiecePrio"},
    autoTMM: {field: "auto_tmm", set: (hashes, on) => post("torrents/setAutoManagement",
        {hashes: joinHashes(hashes), enable: String(on)})},
};

// Whether every torrent has the option on: a ticked menu item turns it off.
const allOn = (torrents, field) => (torrents.length > 0) && torrents.every((torrent) => Boolean(torrent[field]));

// Ticks the menu's option items for the torrents it acts on.
export function showOptionStates(menu, torrents) {
    for (const [name, {field}] of Object.entries(OPTIONS)) {
        const button = menu.querySelector(`button[data-action="${name}"]`);
        button?.setAttribute("aria-checked", String(allOn(torrents, field)));
    }
}

async function copyField(torrents, field, title) {
    const values = torrents.map((torrent) => String(torrent[field] ?? "")).filter(Boolean);
    if (values.length === 0) {
        toast(T.nothingToCopy, true);
        return;
    }
    await copyTexts(values, title, T.copied);
}

// The actions by menu name; torrentsOf turns hashes into the list's records.
export function torrentActions(torrentsOf) {
    const actions = {
        // The dialogs' modules load when first asked for.
        shareLimits: async (hashes) => {
            const {askShareLimits} = await import("./sharelimits.js?v=${CACHEID}");
            return askShareLimits(hashes, torrentsOf(hashes)[0], T.shareLimits);
        },
        setLocation: async (hashes) => {
            const [torrent] = torrentsOf(hashes);
            if (!torrent)
                return;
            const {chooseFolder} = await import("./folderchooser.js?v=${CACHEID}");
            const location = await chooseFolder({title: T.setLocation, start: torrent.save_path ?? "", mode: "folder"});
            if (location)
                await post("torrents/setLocation", {hashes: joinHashes(hashes), location});
        },
        exportTorrent: (hashes) => {
            // One download each; the server names the file after the hash.
            for (const torrent of torrentsOf(hashes).filter((record) => record.has_metadata !== false)) {
                const link = document.createElement("a");
                link.href = `api/v2/torrents/export?hash=${encodeURIComponent(torrent.hash)}`;
                link.download = `${torrent.name || torrent.hash}.torrent`;
                document.body.append(link);
                link.click();
                link.remove();
            }
            return Promise.resolve();
        },
        copyName: (hashes) => copyField(torrentsOf(hashes), "name", T.names),
        copyHashV1: (hashes) => copyField(torrentsOf(hashes), "infohash_v1", T.hashesV1),
        copyHashV2: (hashes) => copyField(torrentsOf(hashes), "infohash_v2", T.hashesV2),
        copyMagnet: (hashes) => copyField(torrentsOf(hashes), "magnet_uri", T.magnets),
    };
    for (const [name, option] of Object.entries(OPTIONS)) {
        actions[name] = (hashes) => {
            const torrents = torrentsOf(hashes);
            const on = !allOn(torrents, option.field);
            if (option.set)
                return option.set(torrents.map((torrent) => torrent.hash), on);
            const differing = torrents.filter((torrent) => Boolean(torrent[option.field]) !== on);
            return differing.length ? post(option.toggle, {hashes: joinHashes(differing.map((t) => t.hash))})
                : Promise.resolve();
        };
    }
    return actions;
}

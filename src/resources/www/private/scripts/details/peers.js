// The peers of one torrent, kept in step through sync/torrentPeers.
"use strict";

import {getJson, post} from "../api.js?v=${CACHEID}";
import {el} from "../dom.js?v=${CACHEID}";
import {askFields, copyTexts, toast} from "../dialogs.js?v=${CACHEID}";
import {formatPercent, formatSize, formatSpeed} from "../format.js?v=${CACHEID}";
import {T, changeTorrent, fill, headerRow, setText} from "./common.js?v=${CACHEID}";

// The server takes at most this many peers in one request.
const MAX_PEERS = 1000;

export class PeersTab {
    #pane;
    panel = null;
    #peerRid = 0;
    #peerRecords = new Map();
    #peerRows = new Map();
    #peerBody;
    #peerError;

    // pane: {hash, tab, showError(error), restart()}, the pane that holds the tab.
    constructor(pane) {
        this.#pane = pane;
    }

    get error() {
        return this.#peerError;
    }

    // Forgets the shown torrent.
    clear() {
        this.#peerRid = 0;
        this.#peerRecords.clear();
        this.#peerRows.clear();
        this.#peerBody.replaceChildren();
    }

    build(panel) {
        this.panel = panel;
        this.#peerError = el("p", {className: "details-error", hidden: true, attrs: {role: "alert"}});
        this.#peerBody = el("tbody");
        const table = el("table", {className: "details-table peers-table"},
            el("thead", null, headerRow(["", T.peerAddress, T.client, T.connection, T.progress, T.downSpeed,
                T.upSpeedColumn, T.peerDownloaded, T.peerUploaded, T.flags, T.country])),
            this.#peerBody);
        const add = el("button", {type: "button", className: "peers-add", onclick: () => this.#addPeers()},
            T.addPeers);
        const ban = el("button", {type: "button", className: "peers-ban", onclick: () => this.#banPeers()},
            T.banPeers);
        const copy = el("button", {type: "button", className: "peers-copy", onclick: () => this.#copyPeers()},
            T.copyPeers);
        panel.append(this.#peerError, el("div", {className: "details-toolbar"}, add, copy, ban),
            el("div", {className: "details-scroll"}, table));
    }

    async load(hash, isCurrent) {
        const answer = await getJson("sync/torrentPeers", {hash, rid: this.#peerRid});
        if (!isCurrent())
            return;
        if (answer.full_update) {
            this.#peerRecords.clear();
            for (const row of this.#peerRows.values())
                row.tr.remove();
            this.#peerRows.clear();
        }
        for (const key of answer.peers_removed ?? []) {
            this.#peerRecords.delete(key);
            this.#peerRows.get(key)?.tr.remove();
            this.#peerRows.delete(key);
        }
        const fragment = document.createDocumentFragment();
        for (const [key, changes] of Object.entries(answer.peers ?? {})) {
            const record = Object.assign(this.#peerRecords.get(key) ?? {}, changes);
            this.#peerRecords.set(key, record);
            let row = this.#peerRows.get(key);
            if (!row) {
                row = this.#makePeerRow(key);
                this.#peerRows.set(key, row);
                fragment.append(row.tr);
            }
            this.#updatePeerRow(row, record);
        }
        this.#peerBody.append(fragment);
        this.#peerRid = answer.rid ?? 0;
        if ("show_flags" in answer)
            this.#peerBody.parentElement.classList.toggle("no-country", !answer.show_flags);
    }

    #makePeerRow(key) {
        const cells = Array.from({length: 10}, () => el("td"));
        setText(cells[0], key);
        for (const i of [3, 4, 5, 6, 7])
            cells[i].className = "num";
        const check = el("input", {type: "checkbox", className: "peer-check", attrs: {"aria-label": fill(T.selectPeer, key)}});
        return {tr: el("tr", {dataset: {peer: key}}, el("td", {className: "check"}, check), cells), cells, check};
    }

    #checkedPeers() {
        return [...this.#peerRows].filter(([, row]) => row.check.checked).map(([key]) => key);
    }

    #addPeers() {
        return changeTorrent(this.#pane, "peers", (hash) => askFields(T.addPeersTitle,
            [{name: "peers", label: T.addPeersHint, type: "textarea", required: true}],
            async ({peers}) => {
                const list = peers.split(/[\s,]+/).map((item) => item.trim()).filter(Boolean);
                if (list.length > MAX_PEERS)
                    throw new Error(`${list.length} > ${MAX_PEERS}`);
                const answer = JSON.parse(await post("torrents/addPeers", {hashes: hash, peers: list.join("|")}));
                const counts = answer[hash] ?? {added: 0, failed: list.length};
                toast(fill(T.peersAdded, counts.added, counts.failed), counts.added === 0);
            }));
    }

    async #banPeers() {
        const peers = this.#checkedPeers();
        if (peers.length === 0) {
            toast(T.selectPeers, true);
            return;
        }
        const list = el("div", null, el("p", null, T.banConfirm),
            el("ul", {className: "ban-list"}, peers.slice(0, 20).map((peer) => el("li", null, peer)),
                (peers.length > 20) ? el("li", null, `… (${peers.length})`) : null));
        await askFields(T.banTitle, [{name: "confirm", type: "custom", node: list, read: () => true}],
            () => post("transfer/banPeers", {peers: peers.join("|")}));
        if (this.#pane.tab === "peers")
            this.#pane.restart();
    }

    async #copyPeers() {
        const peers = this.#checkedPeers();
        if (peers.length === 0) {
            toast(T.selectPeers, true);
            return;
        }
        try {
            await copyTexts(peers, T.addresses, T.copied);
        }
        catch (error) {
            this.#pane.showError(error);
        }
    }

    #updatePeerRow(row, peer) {
        const c = row.cells;
        setText(c[1], peer.client);
        if (c[1].title !== String(peer.peer_id_client ?? ""))
            c[1].title = String(peer.peer_id_client ?? "");
        setText(c[2], peer.connection);
        setText(c[3], formatPercent(peer.progress));
        setText(c[4], formatSpeed(peer.dl_speed));
        setText(c[5], formatSpeed(peer.up_speed));
        setText(c[6], formatSize(peer.downloaded));
        setText(c[7], formatSize(peer.uploaded));
        setText(c[8], peer.flags);
        if (c[8].title !== String(peer.flags_desc ?? ""))
            c[8].title = String(peer.flags_desc ?? "");
        setText(c[9], peer.country);
    }
}

// What the page can tell about a source before the server does: the name and
// torrent id of a .torrent file or a magnet link, so that an add the server
// turns down can name the torrent already in the list.
"use strict";

// A file larger than this is not read here; the server has its own bound.
const MAX_READ = 16 * 1024 * 1024;
const MAX_DEPTH = 64;

// The position after the bencoded value at pos.
function skipValue(bytes, pos, depth = 0) {
    if (depth > MAX_DEPTH)
        throw new Error("nested too deeply");
    const c = bytes[pos];
    if (c === 0x69) { // i…e
        const end = bytes.indexOf(0x65, pos);
        if (end < 0)
            throw new Error("truncated");
        return end + 1;
    }
    if ((c === 0x6c) || (c === 0x64)) { // l…e, d…e
        let p = pos + 1;
        while (bytes[p] !== 0x65) {
            if (p >= bytes.length)
                throw new Error("truncated");
            p = skipValue(bytes, p, depth + 1);
        }
        return p + 1;
    }
    if ((c >= 0x30) && (c <= 0x39)) { // <length>:<bytes>
        const colon = bytes.indexOf(0x3a, pos);
        const length = Number(new TextDecoder().decode(bytes.subarray(pos, colon)));
        if ((colon < 0) || !Number.isSafeInteger(length) || (colon + 1 + length > bytes.length))
            throw new Error("truncated");
        return colon + 1 + length;
    }
    throw new Error("not bencoded");
}

// Calls onEntry(key, value start, value end) for each key of the dictionary at pos.
function dictEntries(bytes, pos, onEntry) {
    if (bytes[pos] !== 0x64)
        throw new Error("not a dictionary");
    let p = pos + 1;
    while (bytes[p] !== 0x65) {
        if (p >= bytes.length)
            throw new Error("truncated");
        const key = stringAt(bytes, p);
        const valueStart = skipValue(bytes, p);
        p = skipValue(bytes, valueStart);
        onEntry(key, valueStart, p);
    }
}

function stringAt(bytes, pos) {
    const colon = bytes.indexOf(0x3a, pos);
    const length = Number(new TextDecoder().decode(bytes.subarray(pos, colon)));
    return new TextDecoder().decode(bytes.subarray(colon + 1, colon + 1 + length));
}

// SHA-1 in plain script: crypto.subtle exists only in secure contexts, and
// the interface is often reached over plain HTTP.
function sha1(bytes) {
    const length = bytes.length;
    const padded = new Uint8Array((((length + 8) >> 6) + 1) << 6);
    padded.set(bytes);
    padded[length] = 0x80;
    const view = new DataView(padded.buffer);
    view.setUint32(padded.length - 4, (length * 8) >>> 0);
    view.setUint32(padded.length - 8, Math.floor(length / 0x20000000));
    let [h0, h1, h2, h3, h4] = [0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0];
    const w = new Uint32Array(80);
    const rotl = (x, n) => (x << n) | (x >>> (32 - n));
    for (let block = 0; block < padded.length; block += 64) {
        for (let i = 0; i < 16; ++i)
            w[i] = view.getUint32(block + (i * 4));
        for (let i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        let [a, b, c, d, e] = [h0, h1, h2, h3, h4];
        for (let i = 0; i < 80; ++i) {
            const [f, k] = (i < 20) ? [(b & c) | (~b & d), 0x5a827999]
                : (i < 40) ? [b ^ c ^ d, 0x6ed9eba1]
                    : (i < 60) ? [(b & c) | (b & d) | (c & d), 0x8f1bbcdc] : [b ^ c ^ d, 0xca62c1d6];
            const t = (rotl(a, 5) + f + e + k + w[i]) >>> 0;
            [e, d, c, b, a] = [d, c, rotl(b, 30) >>> 0, a, t];
        }
        h0 = (h0 + a) >>> 0;
        h1 = (h1 + b) >>> 0;
        h2 = (h2 + c) >>> 0;
        h3 = (h3 + d) >>> 0;
        h4 = (h4 + e) >>> 0;
    }
    return [h0, h1, h2, h3, h4].map((h) => h.toString(16).padStart(8, "0")).join("");
}

const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");

// {name, ids}: ids are the torrent ids the file may have in the list (its
// v1 info-hash; a v2 one, cut to 40 digits, where the browser can hash it).
// Anything unreadable gives {name: "", ids: []}.
export async function describeTorrentFile(file) {
    const result = {name: "", ids: []};
    if (!file || (file.size > MAX_READ))
        return result;
    try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        let info = null;
        let v1 = false;
        let v2 = false;
        dictEntries(bytes, 0, (key, start, end) => {
            if (key === "info")
                info = bytes.subarray(start, end);
        });
        if (info) {
            dictEntries(info, 0, (key, start) => {
                if (key === "name")
                    result.name = stringAt(info, start);
                else if (key === "pieces")
                    v1 = true;
                else if (key === "meta version")
                    v2 = true;
            });
        }
        if (!info)
            return result;
        if (v1)
            result.ids.push(sha1(info));
        if (v2 && globalThis.crypto?.subtle)
            result.ids.push(hex(await crypto.subtle.digest("SHA-256", info)).slice(0, 40));
    }
    catch {
        // Not a torrent the page can read: the server's answer tells.
    }
    return result;
}

const BASE32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

function base32ToHex(text) {
    let bits = "";
    for (const char of text.toUpperCase()) {
        const value = BASE32.indexOf(char);
        if (value < 0)
            return "";
        bits += value.toString(2).padStart(5, "0");
    }
    let out = "";
    for (let i = 0; i + 4 <= bits.length; i += 4)
        out += parseInt(bits.slice(i, i + 4), 2).toString(16);
    return out;
}

// {name, ids} of a magnet link or a bare info-hash; other links give none.
export function describeLink(link) {
    const text = link.trim();
    if (/^[0-9a-f]{40}$/i.test(text))
        return {name: "", ids: [text.toLowerCase()]};
    if (/^[a-z2-7]{32}$/i.test(text))
        return {name: "", ids: [base32ToHex(text)]};
    if (!/^magnet:\?/i.test(text))
        return {name: "", ids: []};
    const params = new URLSearchParams(text.slice(text.indexOf("?") + 1));
    const ids = [];
    for (const topic of params.getAll("xt")) {
        const v1 = /^urn:btih:([0-9a-f]{40}|[a-z2-7]{32})$/i.exec(topic);
        const v2 = /^urn:btmh:1220([0-9a-f]{64})$/i.exec(topic);
        if (v1)
            ids.push((v1[1].length === 40) ? v1[1].toLowerCase() : base32ToHex(v1[1]));
        else if (v2)
            ids.push(v2[1].toLowerCase().slice(0, 40));
    }
    return {name: params.get("dn") ?? "", ids};
}

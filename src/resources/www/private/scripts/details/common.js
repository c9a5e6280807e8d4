// What the tabs of the details pane share: their texts and the small helpers
// that write cells.
"use strict";

import {ConnectionLost} from "../api.js?v=${CACHEID}";
import {el, fill, text, tr} from "../dom.js?v=${CACHEID}";

export {fill, tr};

export const POLL_INTERVAL = 2000;

export const T = Object.freeze({
    general: tr(String.raw`ZDX_TR(General)ZDX_TR[CONTEXT=PropertiesWidget]`),
    trackers: tr(String.raw`ZDX_TR(Trackers)ZDX_TR[CONTEXT=PropertiesWidget]`),
    peers: tr(String.raw`ZDX_TR(Peers)ZDX_TR[CONTEXT=PropertiesWidget]`),
    webseeds: tr(String.raw`ZDX_TR(HTTP sources)ZDX_TR[CONTEXT=PropertiesWidget]`),
    files: tr(String.raw`ZDX_TR(Content)ZDX_TR[CONTEXT=PropertiesWidget]`),
    transfer: tr(String.raw`ZDX_TR(Transfer)ZDX_TR[CONTEXT=PropertiesWidget]`),
    information: tr(String.raw`ZDX_TR(Information)ZDX_TR[CONTEXT=PropertiesWidget]`),
    shareLimits: tr(String.raw`ZDX_TR(Share limits)ZDX_TR[CONTEXT=PropertiesWidget]`),
    timeActive: tr(String.raw`ZDX_TR(Time Active:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    seededFor: tr(String.raw`ZDX_TR(%1 (seeded for %2))ZDX_TR[CONTEXT=PropertiesWidget]`),
    eta: tr(String.raw`ZDX_TR(ETA:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    connections: tr(String.raw`ZDX_TR(Connections:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    ofMax: tr(String.raw`ZDX_TR(%1 (%2 max))ZDX_TR[CONTEXT=PropertiesWidget]`),
    downloaded: tr(String.raw`ZDX_TR(Downloaded:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    uploaded: tr(String.raw`ZDX_TR(Uploaded:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    thisSession: tr(String.raw`ZDX_TR(%1 (%2 this session))ZDX_TR[CONTEXT=PropertiesWidget]`),
    seeds: tr(String.raw`ZDX_TR(Seeds:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    peersLabel: tr(String.raw`ZDX_TR(Peers:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    ofTotal: tr(String.raw`ZDX_TR(%1 (%2 total))ZDX_TR[CONTEXT=PropertiesWidget]`),
    dlSpeed: tr(String.raw`ZDX_TR(Download Speed:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    upSpeed: tr(String.raw`ZDX_TR(Upload Speed:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    average: tr(String.raw`ZDX_TR(%1 (%2 avg.))ZDX_TR[CONTEXT=PropertiesWidget]`),
    dlLimit: tr(String.raw`ZDX_TR(Download Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    upLimit: tr(String.raw`ZDX_TR(Upload Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    wasted: tr(String.raw`ZDX_TR(Wasted:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    ratio: tr(String.raw`ZDX_TR(Share Ratio:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    reannounce: tr(String.raw`ZDX_TR(Reannounce In:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    lastSeen: tr(String.raw`ZDX_TR(Last Seen Complete:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    popularity: tr(String.raw`ZDX_TR(Popularity:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    totalSize: tr(String.raw`ZDX_TR(Total Size:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    pieces: tr(String.raw`ZDX_TR(Pieces:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    piecesValue: tr(String.raw`ZDX_TR(%1 x %2 (have %3))ZDX_TR[CONTEXT=PropertiesWidget]`),
    createdBy: tr(String.raw`ZDX_TR(Created By:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    addedOn: tr(String.raw`ZDX_TR(Added On:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    completedOn: tr(String.raw`ZDX_TR(Completed On:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    createdOn: tr(String.raw`ZDX_TR(Created On:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    privateLabel: tr(String.raw`ZDX_TR(Private:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    hashV1: tr(String.raw`ZDX_TR(Info Hash v1:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    hashV2: tr(String.raw`ZDX_TR(Info Hash v2:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    savePath: tr(String.raw`ZDX_TR(Save Path:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    downloadPath: tr(String.raw`ZDX_TR(Download Path:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    comment: tr(String.raw`ZDX_TR(Comment:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    ratioLimit: tr(String.raw`ZDX_TR(Ratio Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    seedingTimeLimit: tr(String.raw`ZDX_TR(Seeding Time Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    inactiveTimeLimit: tr(String.raw`ZDX_TR(Inactive Seeding Time Limit:)ZDX_TR[CONTEXT=PropertiesWidget]`),
    useGlobal: tr(String.raw`ZDX_TR(Global (%1))ZDX_TR[CONTEXT=PropertiesWidget]`),
    none: tr(String.raw`ZDX_TR(None)ZDX_TR[CONTEXT=PropertiesWidget]`),
    never: tr(String.raw`ZDX_TR(Never)ZDX_TR[CONTEXT=PropertiesWidget]`),
    yes: tr(String.raw`ZDX_TR(Yes)ZDX_TR[CONTEXT=PropertiesWidget]`),
    no: tr(String.raw`ZDX_TR(No)ZDX_TR[CONTEXT=PropertiesWidget]`),
    notAvailable: tr(String.raw`ZDX_TR(N/A)ZDX_TR[CONTEXT=PropertiesWidget]`),

    url: tr(String.raw`ZDX_TR(URL/Announce endpoint)ZDX_TR[CONTEXT=TrackerListWidget]`),
    tier: tr(String.raw`ZDX_TR(Tier)ZDX_TR[CONTEXT=TrackerListWidget]`),
    status: tr(String.raw`ZDX_TR(Status)ZDX_TR[CONTEXT=TrackerListWidget]`),
    trackerPeers: tr(String.raw`ZDX_TR(Peers)ZDX_TR[CONTEXT=TrackerListWidget]`),
    trackerSeeds: tr(String.raw`ZDX_TR(Seeds)ZDX_TR[CONTEXT=TrackerListWidget]`),
    leeches: tr(String.raw`ZDX_TR(Leeches)ZDX_TR[CONTEXT=TrackerListWidget]`),
    timesDownloaded: tr(String.raw`ZDX_TR(Times Downloaded)ZDX_TR[CONTEXT=TrackerListWidget]`),
    message: tr(String.raw`ZDX_TR(Message)ZDX_TR[CONTEXT=TrackerListWidget]`),
    disabled: tr(String.raw`ZDX_TR(Disabled)ZDX_TR[CONTEXT=TrackerListWidget]`),
    notContacted: tr(String.raw`ZDX_TR(Not contacted yet)ZDX_TR[CONTEXT=TrackerListWidget]`),
    working: tr(String.raw`ZDX_TR(Working)ZDX_TR[CONTEXT=TrackerListWidget]`),
    updating: tr(String.raw`ZDX_TR(Updating...)ZDX_TR[CONTEXT=TrackerListWidget]`),
    notWorking: tr(String.raw`ZDX_TR(Not working)ZDX_TR[CONTEXT=TrackerListWidget]`),
    addTrackers: tr(String.raw`ZDX_TR(Add trackers)ZDX_TR[CONTEXT=TrackerListWidget]`),
    addTrackersHint: tr(String.raw`ZDX_TR(Tracker URLs to add, one per line (an empty line starts a new tier))ZDX_TR[CONTEXT=TrackerListWidget]`),
    removeTrackers: tr(String.raw`ZDX_TR(Remove selected)ZDX_TR[CONTEXT=TrackerListWidget]`),

    peerAddress: tr(String.raw`ZDX_TR(IP/Address)ZDX_TR[CONTEXT=PeerListWidget]`),
    client: tr(String.raw`ZDX_TR(Client)ZDX_TR[CONTEXT=PeerListWidget]`),
    connection: tr(String.raw`ZDX_TR(Connection)ZDX_TR[CONTEXT=PeerListWidget]`),
    progress: tr(String.raw`ZDX_TR(Progress)ZDX_TR[CONTEXT=PeerListWidget]`),
    downSpeed: tr(String.raw`ZDX_TR(Down Speed)ZDX_TR[CONTEXT=PeerListWidget]`),
    upSpeedColumn: tr(String.raw`ZDX_TR(Up Speed)ZDX_TR[CONTEXT=PeerListWidget]`),
    peerDownloaded: tr(String.raw`ZDX_TR(Downloaded)ZDX_TR[CONTEXT=PeerListWidget]`),
    peerUploaded: tr(String.raw`ZDX_TR(Uploaded)ZDX_TR[CONTEXT=PeerListWidget]`),
    flags: tr(String.raw`ZDX_TR(Flags)ZDX_TR[CONTEXT=PeerListWidget]`),
    country: tr(String.raw`ZDX_TR(Country/Region)ZDX_TR[CONTEXT=PeerListWidget]`),

    fileName: tr(String.raw`ZDX_TR(Name)ZDX_TR[CONTEXT=TorrentContentModel]`),
    fileSize: tr(String.raw`ZDX_TR(Size)ZDX_TR[CONTEXT=TorrentContentModel]`),
    fileProgress: tr(String.raw`ZDX_TR(Progress)ZDX_TR[CONTEXT=TorrentContentModel]`),
    filePriority: tr(String.raw`ZDX_TR(Download Priority)ZDX_TR[CONTEXT=TorrentContentModel]`),
    availability: tr(String.raw`ZDX_TR(Availability)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioIgnored: tr(String.raw`ZDX_TR(Do not download)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioNormal: tr(String.raw`ZDX_TR(Normal)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioHigh: tr(String.raw`ZDX_TR(High)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioMaximum: tr(String.raw`ZDX_TR(Maximum)ZDX_TR[CONTEXT=TorrentContentModel]`),
    prioMixed: tr(String.raw`ZDX_TR(Mixed)ZDX_TR[CONTEXT=TorrentContentModel]`),
    expand: tr(String.raw`ZDX_TR(Expand or collapse the folder)ZDX_TR[CONTEXT=PropertiesWidget]`),
    selectAll: tr(String.raw`ZDX_TR(Select all shown files)ZDX_TR[CONTEXT=PropertiesWidget]`),
    bulkPriority: tr(String.raw`ZDX_TR(Set priority of checked files…)ZDX_TR[CONTEXT=PropertiesWidget]`),
    filterFiles: tr(String.raw`ZDX_TR(Filter files…)ZDX_TR[CONTEXT=PropertiesWidget]`),
    noMetadata: tr(String.raw`ZDX_TR(The file list appears once the torrent's metadata has been received.)ZDX_TR[CONTEXT=PropertiesWidget]`),

    editShareLimits: tr(String.raw`ZDX_TR(Share limits…)ZDX_TR[CONTEXT=PropertiesWidget]`),
    edit: tr(String.raw`ZDX_TR(Edit)ZDX_TR[CONTEXT=PropertiesWidget]`),
    remove: tr(String.raw`ZDX_TR(Remove)ZDX_TR[CONTEXT=PropertiesWidget]`),
    actions: tr(String.raw`ZDX_TR(Actions)ZDX_TR[CONTEXT=PropertiesWidget]`),
    webSeedUrl: tr(String.raw`ZDX_TR(URL)ZDX_TR[CONTEXT=HttpSources]`),
    noWebSeeds: tr(String.raw`ZDX_TR(This torrent has no HTTP sources.)ZDX_TR[CONTEXT=HttpSources]`),
    addWebSeeds: tr(String.raw`ZDX_TR(Add HTTP sources…)ZDX_TR[CONTEXT=HttpSources]`),
    webSeedsHint: tr(String.raw`ZDX_TR(HTTP or FTP URLs, one per line)ZDX_TR[CONTEXT=HttpSources]`),
    editWebSeed: tr(String.raw`ZDX_TR(Edit HTTP source)ZDX_TR[CONTEXT=HttpSources]`),
    removeWebSeed: tr(String.raw`ZDX_TR(Remove HTTP source)ZDX_TR[CONTEXT=HttpSources]`),

    editTracker: tr(String.raw`ZDX_TR(Edit tracker URL…)ZDX_TR[CONTEXT=TrackerListWidget]`),
    editTrackerTitle: tr(String.raw`ZDX_TR(Edit tracker URL)ZDX_TR[CONTEXT=TrackerListWidget]`),
    checkOneTracker: tr(String.raw`ZDX_TR(Check the one tracker to edit.)ZDX_TR[CONTEXT=TrackerListWidget]`),

    addPeers: tr(String.raw`ZDX_TR(Add peers…)ZDX_TR[CONTEXT=PeerListWidget]`),
    addPeersTitle: tr(String.raw`ZDX_TR(Add peers)ZDX_TR[CONTEXT=PeerListWidget]`),
    addPeersHint: tr(String.raw`ZDX_TR(Peers to connect, one address:port per line ([address]:port for IPv6))ZDX_TR[CONTEXT=PeerListWidget]`),
    peersAdded: tr(String.raw`ZDX_TR(Peers added: %1, not added: %2.)ZDX_TR[CONTEXT=PeerListWidget]`),
    banPeers: tr(String.raw`ZDX_TR(Ban selected…)ZDX_TR[CONTEXT=PeerListWidget]`),
    banConfirm: tr(String.raw`ZDX_TR(Ban these peers permanently? They are added to the IP filter's banned list.)ZDX_TR[CONTEXT=PeerListWidget]`),
    banTitle: tr(String.raw`ZDX_TR(Ban peers)ZDX_TR[CONTEXT=PeerListWidget]`),
    copyPeers: tr(String.raw`ZDX_TR(Copy selected addresses)ZDX_TR[CONTEXT=PeerListWidget]`),
    copied: tr(String.raw`ZDX_TR(Copied.)ZDX_TR[CONTEXT=PeerListWidget]`),
    addresses: tr(String.raw`ZDX_TR(Addresses)ZDX_TR[CONTEXT=PeerListWidget]`),
    selectPeer: tr(String.raw`ZDX_TR(Select peer %1)ZDX_TR[CONTEXT=PeerListWidget]`),
    selectPeers: tr(String.raw`ZDX_TR(Select a peer first.)ZDX_TR[CONTEXT=PeerListWidget]`),

    renameFile: tr(String.raw`ZDX_TR(Rename…)ZDX_TR[CONTEXT=PropertiesWidget]`),
    renameTitle: tr(String.raw`ZDX_TR(Rename)ZDX_TR[CONTEXT=PropertiesWidget]`),
    newName: tr(String.raw`ZDX_TR(New name)ZDX_TR[CONTEXT=PropertiesWidget]`),
    fileActions: tr(String.raw`ZDX_TR(Actions for %1)ZDX_TR[CONTEXT=PropertiesWidget]`),
    checkOneFile: tr(String.raw`ZDX_TR(Check the one file or folder to rename.)ZDX_TR[CONTEXT=PropertiesWidget]`)
});

export const PRIORITIES = [[0, T.prioIgnored], [1, T.prioNormal], [6, T.prioHigh], [7, T.prioMaximum]];
export const TRACKER_STATES = [T.disabled, T.notContacted, T.working, T.updating, T.notWorking];
export const TABS = ["general", "trackers", "peers", "webseeds", "files"];
// Lists up to this many files are shown whole; longer ones only around the
// scrolled-to place, with this many rows above and below the visible ones.
export const MIN_FILE_ROWS = 100;
export const FILE_OVERSCAN = 30;
export const MIXED = -1;


// Writes only when the text differs, so unchanged cells cost no layout.
export function setText(node, value) {
    const str = String(value ?? "");
    if (node.textContent !== str)
        node.textContent = str;
}

// No answer at all reads as the status bar says it, not as the browser's own words.
export const errorText = (error) => ((error instanceof ConnectionLost) ? text("serverLost")
    : ((error && error.message) ? error.message : String(error)));

// Runs a change to the torrent the pane shows, given its hash. A failure
// shows in the tab while that torrent is still shown; after a change that
// went through, the tab named asks at once for what it shows now. A change
// that did nothing resolves null, as a cancelled dialog does.
export async function changeTorrent(pane, tab, change) {
    const hash = pane.hash;
    if (!hash)
        return;
    try {
        if ((await change(hash)) === null)
            return;
    }
    catch (error) {
        if (hash === pane.hash)
            pane.showError(error);
        return;
    }
    if ((hash === pane.hash) && (pane.tab === tab))
        pane.restart();
}

export function headerRow(labels) {
    return el("tr", null, labels.map((label) => el("th", null, label)));
}

export function priorityOptions(select) {
    for (const [value, label] of PRIORITIES)
        select.append(el("option", {value: String(value)}, label));
    return select;
}

// A priority the list does not name (the engine knows 2 to 5 as well) gets an
// option of its own instead of showing a wrong one.
// A folder whose files differ shows "Mixed", which cannot be chosen.
export function showPriority(select, priority) {
    const value = String(priority);
    if (select.value === value)
        return;
    if (![...select.options].some((option) => option.value === value)) {
        select.append((priority === MIXED)
            ? el("option", {value, disabled: true}, T.prioMixed) : el("option", {value}, value));
    }
    select.value = value;
}

export function shareLimit(limit, effective, format) {
    if (limit === -2)
        return fill(T.useGlobal, (effective < 0) ? T.none : format(effective));
    return (limit < 0) ? T.none : format(limit);
}

// One place that talks to the web API. Every call is relative to the page,
// so the interface also works behind a reverse proxy under a sub-path.
"use strict";

// Thrown for a non-2xx answer; the server's text is kept for display.
export class ApiError extends Error {
    constructor(status, text) {
        super(text || `HTTP ${status}`);
        this.status = status;
    }
}

// Thrown when no answer came at all (the server is down or unreachable).
export class ConnectionLost extends ApiError {
    constructor() {
        super(0, "Connection to the server lost");
    }
}

const base = new URL("api/v2/", document.baseURI.replace(/views\/[^/]*$/, ""));

const toBody = (params) => {
    if (params instanceof FormData)
        return params;
    const body = new URLSearchParams();
    for (const [key, value] of Object.entries(params ?? {})) {
        if (value !== undefined && value !== null)
            body.append(key, String(value));
    }
    return body;
};

async function request(path, init) {
    let response;
    try {
        response = await fetch(new URL(path, base), {credentials: "same-origin", ...init});
    }
    catch (e) {
        if (e?.name === "AbortError")
            throw e;
        throw new ConnectionLost();
    }
    // A lost session sends the user back to the login page.
    if (response.status === 403 && !path.startsWith("auth/")) {
        window.top.location.reload();
        throw new ApiError(403, "Forbidden");
    }
    if (!response.ok)
        throw new ApiError(response.status, await response.text());
    return response;
}

// GET scope/action?params, answer as JSON; options may carry an abort signal.
export async function getJson(path, params, options) {
    const query = params ? `?${toBody(params)}` : "";
    const response = await request(path + query, {method: "GET", signal: options?.signal});
    return response.json();
}

// GET scope/action?params, answer as text.
export async function getText(path, params) {
    const query = params ? `?${toBody(params)}` : "";
    const response = await request(path + query, {method: "GET"});
    return response.text();
}

// POST scope/action with form fields (an object or a FormData); answer as text.
export async function post(path, params) {
    const response = await request(path, {method: "POST", body: toBody(params)});
    return response.text();
}

// POST scope/action as post() does; answers {text, date}, date being the
// server's clock at the answer (its "date" header) in ms since 1970, or NaN.
export async function postDated(path, params) {
    const response = await request(path, {method: "POST", body: toBody(params)});
    return {text: await response.text(), date: Date.parse(response.headers.get("date") ?? "")};
}

// The "hashes" parameter of the torrents scope.
export const joinHashes = (hashes) => [...hashes].join("|");

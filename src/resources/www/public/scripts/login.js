// Logs in without leaving the page, so that a refusal (wrong password, ban)
// is shown beside the form; the server's own text is shown as plain text.
"use strict";

const form = document.getElementById("loginform");
const error = document.getElementById("error");

const showError = (text) => {
    error.textContent = text;
};

form.addEventListener("submit", async (event) => {
    event.preventDefault();
    showError("");
    let response;
    try {
        response = await fetch("api/v2/auth/login", {
            method: "POST",
            body: new URLSearchParams(new FormData(form))
        });
    }
    catch {
        showError(document.getElementById("error-network").textContent);
        return;
    }
    const text = await response.text();
    if (response.ok && (text === "Ok."))
        location.reload();
    else if (response.ok)
        showError(document.getElementById("error-credentials").textContent);
    else
        showError(text);
});

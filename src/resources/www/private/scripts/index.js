// The main page: shows the program's version and logs out.
"use strict";

const version = document.getElementById("version");
fetch("api/v2/app/version")
    .then((response) => (response.ok ? response.text() : ""))
    .then((text) => {
        version.textContent = text;
    })
    .catch(() => {});

document.getElementById("logout").addEventListener("click", async () => {
    await fetch("api/v2/auth/logout", {method: "POST"});
    location.reload();
});

// The RSS view: feeds and folders, their articles, and the download rules.
"use strict";

import {registerView} from "./views.js?v=${CACHEID}";

registerView("rss", {});

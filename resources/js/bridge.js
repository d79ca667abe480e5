// The page's side of the bridge: messages to native code and log lines to the installer log.
// Outside the installer (no JSObject) both do nothing.
(function () {
  "use strict";
  const page = (window.ovPage = window.ovPage || {});

  const LOG_METHODS = {
    error: "logError",
    warn: "logWarn",
    info: "logInfo",
    debug: "logDebug",
  };

  function bridge() {
    return window.JSObject;
  }

  // A log line names messages only, never their data: the data of some carries the proxy
  // password or the messaging client's access token.
  // Trace lines (the messages coming and going) travel as the page command "logMessage".
  page.log = function (level, text) {
    const object = bridge();
    if (!object) return;
    if (level === "trace") object.messageFromHtml("logMessage", String(text));
    else object[LOG_METHODS[level] || "logDebug"](String(text));
  };

  // Sends a page command; an object is sent as JSON text, nothing as the empty text.
  page.send = function (name, data) {
    let text = "";
    if (typeof data === "string") text = data;
    else if (data !== undefined && data !== null) text = JSON.stringify(data);
    page.log("trace", "To native: " + name);
    const object = bridge();
    if (object) object.messageFromHtml(name, text);
  };

  // A value from native code or the services as text: numbers as their decimal text, nothing
  // as the empty text.
  page.textOf = function (value) {
    if (typeof value === "string") return value;
    return value === undefined || value === null ? "" : String(value);
  };

  page.clearElement = function (element) {
    while (element.firstChild) element.removeChild(element.firstChild);
  };

  // Opens `url` in the default browser through native code.
  page.openUrl = function (url) {
    if (url) page.send("openurl", url);
  };
})();

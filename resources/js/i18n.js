// Translations: the table of the init data, looked up by key (names match without regard to
// case, as on the native side), with "{appName}" and "{0}" filled in. Every text reaches the
// page through textContent or an attribute, never as markup.
(function () {
  "use strict";
  const page = (window.ovPage = window.ovPage || {});

  let strings = new Map();
  let appName = "";
  const reportedMissing = new Set();

  // Takes the translation table (an object of texts) and the product name.
  page.setTranslations = function (table, name) {
    strings = new Map();
    if (table && typeof table === "object") {
      for (const key of Object.keys(table)) {
        if (typeof table[key] === "string") strings.set(key.toLowerCase(), table[key]);
      }
    }
    appName = typeof name === "string" ? name : "";
  };

  page.appName = function () {
    return appName;
  };

  // The translation of `key`; empty (and one warning in the log) when the table lacks it.
  page.t = function (key) {
    const text = strings.get(String(key).toLowerCase());
    if (text !== undefined) return text;
    if (!reportedMissing.has(key)) {
      reportedMissing.add(key);
      page.log("warn", "No translation for " + key);
    }
    return "";
  };

  page.has = function (key) {
    return strings.has(String(key).toLowerCase());
  };

  // `text` with every "{appName}" replaced by the product name and every "{0}" by `param`.
  page.format = function (text, param) {
    let result = String(text).split("{appName}").join(appName);
    if (param !== undefined && param !== null) result = result.split("{0}").join(String(param));
    return result;
  };

  // Puts the translation of `key` into `element` as text.
  page.setText = function (element, key, param) {
    element.textContent = page.format(page.t(key), param);
  };

  const ATTRIBUTES = [
    ["data-i18n-alt", "alt"],
    ["data-i18n-aria-label", "aria-label"],
    ["data-i18n-title", "title"],
  ];

  // Translates every marked element below `root`.
  page.translate = function (root) {
    for (const element of root.querySelectorAll("[data-i18n]")) {
      page.setText(element, element.getAttribute("data-i18n"));
    }
    for (const [mark, attribute] of ATTRIBUTES) {
      for (const element of root.querySelectorAll("[" + mark + "]")) {
        element.setAttribute(attribute, page.format(page.t(element.getAttribute(mark))));
      }
    }
  };
})();

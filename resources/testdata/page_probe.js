// Test only: lets a test read and work the page through the bridge. Native messages named
// "__probe:<command>" are answered with the page message "__probe" and a JSON text; every other
// message goes to the page as usual.
(function () {
  "use strict";
  const pageHandler = window.messageFromNative;

  function visible(element) {
    if (!element || element.closest("[hidden]")) return false;
    const style = getComputedStyle(element);
    return style.visibility !== "hidden" && style.display !== "none" &&
        element.getClientRects().length > 0;
  }

  function visibleTexts() {
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const value = node.nodeValue.trim();
      if (value && visible(node.parentElement)) texts.push(value);
    }
    return texts;
  }

  function describe(selector) {
    const all = document.querySelectorAll(selector);
    const first = all[0];
    return {
      count: all.length,
      visible: visible(first),
      text: first ? first.textContent : "",
      value: first && "value" in first ? String(first.value) : "",
      width: first ? first.style.width : "",
      values: Array.from(all, (e) => ("value" in e ? String(e.value) : e.textContent)),
      visibleTexts: Array.from(all).filter(visible).map((e) => e.textContent),
    };
  }

  const COMMANDS = {
    state: () => ({
      screen: document.body.dataset.screen,
      alert: document.body.dataset.alert,
      toast: document.body.dataset.toast,
      content: document.body.dataset.content,
      lang: document.documentElement.lang,
      texts: visibleTexts(),
    }),
    query: (selector) => describe(selector),
    click: (selector) => {
      document.querySelector(selector).click();
      return {};
    },
    mouse: (data) => {
      const request = JSON.parse(data);
      const target = document.querySelector(request.selector);
      target.dispatchEvent(new MouseEvent(request.type, {bubbles: true, button: 0, detail: request.detail}));
      return {};
    },
    fill: (data) => {
      const request = JSON.parse(data);
      const field = document.querySelector(request.selector);
      if ("checked" in request) field.checked = request.checked;
      else field.value = request.value;
      return {};
    },
    settings: (data) => {
      Object.assign(window.ovPage.settings, JSON.parse(data));
      return {};
    },
    reload: () => {
      setTimeout(() => location.reload(), 0);
      return {};
    },
  };

  window.messageFromNative = function (name, data) {
    if (!name.startsWith("__probe:")) {
      pageHandler(name, data);
      return;
    }
    let answer;
    try {
      answer = COMMANDS[name.substring(8)](data);
    } catch (error) {
      answer = {error: String(error)};
    }
    window.JSObject.messageFromHtml("__probe", JSON.stringify(answer));
  };
})();

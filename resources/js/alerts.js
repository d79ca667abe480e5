// The dialogs: error, confirmation and compatibility alerts, the proxy sign-in, the quit
// confirmation and the install-complete dialog. One shows at a time; the body's data-alert
// names it.
(function () {
  "use strict";
  const page = (window.ovPage = window.ovPage || {});
  const $ = (id) => document.getElementById(id);

  // Fix and detail ids name translations below these prefixes.
  const FIX_PREFIX = "ovi.error.fix.";
  const DESCRIPTION_PREFIX = "ovi.error.desc.";

  // Fixes the user can act on from the alert.
  const FIX_ACTIONS = {
    "mac.openActivityMonitor": "openTaskManager",
    "product.editLocation": "editLocationClicked",
    "product.editLocationFreeSpace": "editLocationClicked",
    "product.openOVD": "openOVD",
  };

  // The quit confirmation's feedback options and their texts.
  const FEEDBACK_KEYS = {
    InstallerStuck: "ovi.quit.feedback.InstallerStuck",
    TakingTooLong: "ovi.quit.feedback.TakingTooLong",
    InstallDifferentApp: "ovi.quit.feedback.InstallDifferentApp",
    ChangedMind: "ovi.quit.feedback.ChangedMind",
    SomethingElse: "ovi.quit.feedback.SomethingElse",
    NoZelvoID: "ovi.quit.feedback.NoZelvoID",
    CantRememberZelvoID: "ovi.quit.feedback.CantRememberZelvoID",
    DontKnowAdmin: "ovi.quit.feedback.DontKnowAdmin",
    NoPermissions: "ovi.quit.feedback.NoPermissions",
    NoDataCollected: "ovi.quit.feedback.NoDataCollected",
  };

  let current = "";
  // The error or proxy alert the quit confirmation covered: shown again when the user stays.
  let covered = null;
  let lastErrorAlert = null;

  function show(name) {
    for (const dialog of document.querySelectorAll("[data-alert-name]")) {
      dialog.hidden = dialog.getAttribute("data-alert-name") !== name;
    }
    $("alert-layer").hidden = false;
    document.body.dataset.alert = name;
    current = name;
    const first = document.querySelector('[data-alert-name="' + name + '"] input, ' +
                                          '[data-alert-name="' + name + '"] button.primary:not([hidden])');
    if (first) first.focus();
  }

  page.closeAlert = function () {
    $("alert-layer").hidden = true;
    for (const dialog of document.querySelectorAll("[data-alert-name]")) dialog.hidden = true;
    document.body.dataset.alert = "";
    current = "";
  };

  page.currentAlert = function () {
    return current;
  };

  function isTrue(value) {
    return value === true || value === "true";
  }

  const text = page.textOf;

  const clear = page.clearElement;

  function link(element, visible, onClick) {
    element.hidden = !visible;
    element.onclick = (event) => {
      event.preventDefault();
      onClick();
    };
  }

  function fixItem(id) {
    const item = document.createElement("li");
    const key = FIX_PREFIX + id;
    const action = FIX_ACTIONS[id];
    if (!action) {
      page.setText(item, key);
      return item;
    }
    const anchor = document.createElement("a");
    anchor.href = "#";
    page.setText(anchor, key);
    link(anchor, true, () => {
      page.send("errorLinkClicked", id);
      page.send(action);
    });
    item.appendChild(anchor);
    return item;
  }

  // "showErrorAlert": an error, a confirmation or a compatibility alert.
  page.showErrorAlert = function (alert) {
    lastErrorAlert = alert;
    const confirmation = isTrue(alert.dialogTypeConfirmation);
    const compatibility = isTrue(alert.showIncompatibilityDetails);
    const messageKey = page.has(text(alert.errorType)) ? text(alert.errorType) : "ovi.error.generic";
    const param = text(alert.errorParam);
    const message = page.t(messageKey);
    $("error-message").textContent = isTrue(alert.appendParamsAtEnd)
        ? page.format(message, "") + (param ? " " + param : "")
        : page.format(message, param);

    const titleKey = page.has(text(alert.errorTitle)) ? text(alert.errorTitle) : "ovi.error.title.default";
    page.setText($("error-title"), titleKey);

    const additional = text(alert.additionalErrorDescription);
    $("error-additional").hidden = !additional;
    $("error-additional").textContent = page.has(DESCRIPTION_PREFIX + additional)
        ? page.format(page.t(DESCRIPTION_PREFIX + additional))
        : additional;

    const entries = Array.isArray(alert.errorFixes) ? alert.errorFixes.map(text) : [];
    const fixes = compatibility ? [] : entries.filter((id) => {
      if (page.has(FIX_PREFIX + id)) return true;
      page.log("warn", "No translation for the fix " + id);
      return false;
    });
    clear($("error-fix-list"));
    for (const id of fixes) $("error-fix-list").appendChild(fixItem(id));
    $("error-fixes").hidden = fixes.length === 0;
    // A compatibility alert's details are texts the native side has already translated.
    const details = compatibility ? entries.filter((line) => line) : [];
    clear($("error-detail-list"));
    for (const line of details) {
      const item = document.createElement("li");
      item.textContent = line;
      $("error-detail-list").appendChild(item);
    }
    $("error-details").hidden = details.length === 0;

    const moreInfo = text(alert.moreInfoLink);
    link($("error-more-info"), moreInfo !== "", () => {
      page.send("errorLinkClicked", "moreInfo");
      page.openUrl(moreInfo);
    });
    const requirements = text(alert.systemRequirementURL);
    link($("error-system-requirements"), isTrue(alert.showSystemReq) && requirements !== "", () => {
      page.send("errorLinkClicked", "systemRequirements");
      page.openUrl(requirements);
    });
    link($("error-chat"), isTrue(alert.appendChatClientLink) && page.chatAvailable(), () => {
      page.send("errorLinkClicked", "chat");
      page.openChat();
    });

    const code = text(alert.errorCode);
    $("error-code").hidden = confirmation || code === "";
    if (code !== "") page.setText($("error-code"), "ovi.error.code", code);

    const buttons = {
      "error-retry": isTrue(alert.showRetry),
      "error-continue": isTrue(alert.showContinue),
      "error-open": isTrue(alert.showOpen),
      "error-install-orvane": isTrue(alert.showInstallOrvane),
    };
    let anyAction = false;
    for (const id of Object.keys(buttons)) {
      $(id).hidden = !buttons[id];
      anyAction = anyAction || buttons[id];
    }
    page.setText($("error-cancel"), anyAction ? "ovi.alert.cancel" : "ovi.alert.quit");
    const name = confirmation ? "confirmation" : compatibility ? "compatibility" : "error";
    document.querySelector('[data-alert-name="error"]').dataset.kind = name;
    show("error");
    document.body.dataset.alert = name;
    current = name;
  };

  page.showProxyAlert = function () {
    $("proxy-password").value = "";
    show("proxy");
  };

  // "showQuitConfirmation": offers the feedback options it is given, in their order.
  page.showQuitConfirmation = function (data) {
    if (current === "error" || current === "confirmation" || current === "compatibility") {
      covered = {name: "error", alert: lastErrorAlert};
    } else if (current === "proxy") {
      covered = {name: "proxy"};
    } else {
      covered = null;
    }
    const options = $("quit-options");
    clear(options);
    const offered = isTrue(data.showQuitConfirmationFeedback) && Array.isArray(data.feedbackOptions)
        ? data.feedbackOptions.map(text).filter((option) => {
          if (FEEDBACK_KEYS[option]) return true;
          page.log("warn", "Unknown feedback option " + option);
          return false;
        })
        : [];
    for (const option of offered) {
      const label = document.createElement("label");
      label.className = "check";
      const input = document.createElement("input");
      input.type = "radio";
      input.name = "quit-feedback";
      input.value = option;
      const caption = document.createElement("span");
      page.setText(caption, FEEDBACK_KEYS[option]);
      label.appendChild(input);
      label.appendChild(caption);
      options.appendChild(label);
    }
    $("quit-feedback").hidden = offered.length === 0;
    show("quit");
  };

  function chosenFeedback() {
    const chosen = document.querySelector('input[name="quit-feedback"]:checked');
    return chosen ? chosen.value : "";
  }

  // "showInstallComplete": the desktop application is installed; the data is a note to show.
  page.showInstallComplete = function (note) {
    $("install-complete-note").textContent = note;
    $("install-complete-note").hidden = note === "";
    show("installComplete");
  };

  page.initAlerts = function () {
    $("error-retry").onclick = () => {
      page.closeAlert();
      page.send("retryClicked");
    };
    $("error-continue").onclick = $("error-retry").onclick;
    $("error-open").onclick = () => {
      page.closeAlert();
      page.send("openOVD");
    };
    $("error-install-orvane").onclick = () => {
      page.closeAlert();
      page.send("ignoreProductInstall");
      page.send("retryClicked");
    };
    $("error-cancel").onclick = () => page.send("cancelButtonClicked");

    document.querySelector('[data-alert-name="proxy"]').onsubmit = (event) => {
      event.preventDefault();
      const credentials = {
        userName: $("proxy-user").value,
        password: $("proxy-password").value,
        rememberMe: $("proxy-remember").checked ? "true" : "false",
      };
      $("proxy-password").value = "";
      page.closeAlert();
      page.send("proxyAlertLoginButtonClicked", credentials);
    };
    $("proxy-cancel").onclick = () => page.send("cancelButtonClicked");

    $("quit-yes").onclick = () => {
      const feedback = chosenFeedback();
      covered = null;
      page.closeAlert();
      page.send("quitConfirmationYesClicked", feedback);
    };
    $("quit-no").onclick = () => {
      const feedback = chosenFeedback();
      const back = covered;
      covered = null;
      page.closeAlert();
      if (back && back.name === "error" && back.alert) page.showErrorAlert(back.alert);
      else if (back && back.name === "proxy") page.showProxyAlert();
      page.send("quitConfirmationNoClicked", feedback);
    };

    $("install-complete-open").onclick = () => {
      page.closeAlert();
      page.send("openOVD");
    };
  };
})();

// Screens, progress and toasts, and the entry point of native messages (messageFromNative).
// The body's data-screen, data-alert, data-toast and data-content name what is showing, for the
// demo's driver and the end-to-end tests.
(function () {
  "use strict";
  const page = (window.ovPage = window.ovPage || {});
  const $ = (id) => document.getElementById(id);

  // How long the progress may stand still before the delay toast shows; tests shorten it.
  page.settings = {delayToastMilliseconds: 120000};

  let initData = null;
  let firstPaintReported = false;

  const text = page.textOf;

  function json(data) {
    try {
      const value = JSON.parse(data);
      return value && typeof value === "object" ? value : null;
    } catch (error) {
      return null;
    }
  }

  function showScreen(name) {
    for (const screen of document.querySelectorAll("[data-screen-name]")) {
      screen.hidden = screen.getAttribute("data-screen-name") !== name;
    }
    document.body.dataset.screen = name;
    reportFirstPaint(name);
  }

  // The first screen painted, for the start-up benchmark: the time is milliseconds since 1970.
  function reportFirstPaint(name) {
    if (firstPaintReported) return;
    firstPaintReported = true;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const at = Math.round(performance.timeOrigin + performance.now());
      page.log("info", "First screen painted: " + name + " at " + at);
    }));
  }

  function initialize(data) {
    const init = json(data);
    if (!init) {
      page.log("error", "The init data is no JSON object");
      return;
    }
    initData = init;
    page.setTranslations(init.localizationStringMap, text(init.applicationName));
    const locale = text(init.locale);
    if (/^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,4})?$/.test(locale)) {
      document.documentElement.lang = locale.replace("_", "-");
    }
    page.translate(document);
  }

  // Progress.
  let delayTimer = 0;
  let lastProgress = "";

  function stopDelayTimer() {
    if (delayTimer) clearTimeout(delayTimer);
    delayTimer = 0;
  }

  function showToast(name) {
    for (const toast of document.querySelectorAll(".toast")) toast.hidden = toast.id !== "toast-" + name;
    document.body.dataset.toast = name;
  }

  function hideToast(name) {
    $("toast-" + name).hidden = true;
    if (document.body.dataset.toast === name) document.body.dataset.toast = "";
  }

  function startDelayTimer() {
    stopDelayTimer();
    delayTimer = setTimeout(() => {
      delayTimer = 0;
      showToast("delay");
      page.send("delayToastAction", {"event.type": "render", "event.subtype": "toast"});
    }, page.settings.delayToastMilliseconds);
  }

  function updateProgress(data) {
    const progress = json(data);
    if (!progress) return;
    $("progress").hidden = false;
    page.setText($("progress-description"), text(progress.progressDescription));
    let percent = parseFloat(text(progress.progress));
    if (!isFinite(percent)) percent = 0;
    percent = Math.min(100, Math.max(0, percent));
    $("progress-fill").style.width = percent + "%";
    $("progress-fill").classList.toggle("slow", progress.slowDownProgress === true);
    $("progress-bar").setAttribute("aria-valuenow", String(Math.floor(percent)));
    const min = parseInt(text(progress.minutesLeftMin), 10) || 0;
    const max = parseInt(text(progress.minutesLeftMax), 10) || 0;
    if (min === 0 && max === 0) {
      page.setText($("progress-time"), "ovi.installation.timeLeft.estimating");
    } else {
      page.setText($("progress-time"), "ovi.installation.timeLeft.range", min + "\u2013" + max);
    }
    // The delay toast waits for progress that stands still while a phase can stall.
    if (progress.isToastTimerNeeded === true) {
      if (!delayTimer || text(progress.progress) !== lastProgress) startDelayTimer();
    } else {
      stopDelayTimer();
      hideToast("delay");
    }
    lastProgress = text(progress.progress);
  }

  const HANDLERS = {
    initialize: (data) => initialize(data),
    reinitialize: (data) => initialize(data),
    showSpinnerScreen: () => showScreen("spinner"),
    showReconnectScreen: () => showScreen("reconnect"),
    showResumeScreen: () => showScreen("resume"),
    showQuittingScreen: () => {
      stopDelayTimer();
      showScreen("quitting");
    },
    showWelcomeScreen: (data) => {
      const flags = json(data) || {};
      $("welcome-elevation").hidden = flags.showElevationInfo !== true;
      $("welcome-sso").hidden = flags.showSSOInfo !== true;
      showScreen("welcome");
    },
    showLUMOScreen: () => showScreen("signin"),
    showWebSSOPollingScreen: () => showScreen("webSSOPolling"),
    showGDPRScreen: () => showScreen("privacy"),
    updateUserProfile: (data) => {
      const email = text((json(data) || {}).email);
      $("privacy-email").hidden = email === "";
      page.setText($("privacy-email"), "ovi.welcome.gdpr.signedInAs", email);
    },
    showMainScreen: () => showScreen("main"),
    showProgressScreen: () => {
      $("progress").hidden = false;
      showScreen("main");
    },
    updateProgress: updateProgress,
    showInstallCompleteToast: () => showToast("installComplete"),
    showInstallComplete: (data) => page.showInstallComplete(data),
    showLaunchingScreen: () => {
      stopDelayTimer();
      page.closeAlert();
      showScreen("launching");
    },
    showErrorAlert: (data) => {
      const alert = json(data);
      if (alert) page.showErrorAlert(alert);
    },
    showProxyAlert: () => page.showProxyAlert(),
    showQuitConfirmation: (data) => page.showQuitConfirmation(json(data) || {}),
    loadSurvey: (data) => page.loadSurvey(json(data)),
    loadOnboarding: (data) => page.loadOnboarding(json(data)),
    showOnboardingSpinner: () => page.showOnboardingSpinner(),
    initMessagingClient: (data) => page.initMessagingClient(data),
  };

  // Native code calls this with a message name and its data text.
  window.messageFromNative = function (name, data) {
    page.log("trace", "From native: " + name);
    const handler = HANDLERS[name];
    if (!handler) {
      page.log("warn", "Unknown message from native: " + name);
      return;
    }
    try {
      handler(text(data));
    } catch (error) {
      page.log("error", "Handling " + name + " failed: " + error.message);
    }
  };

  function initTopBar() {
    $("drag-area").addEventListener("mousedown", (event) => {
      if (event.button === 0 && event.detail === 1) page.send("topNavDragStart");
    });
    $("drag-area").addEventListener("dblclick", () => page.send("topNavDoubleClick"));
    $("logo").addEventListener("click", () => page.send("ovLogoClick"));
    $("cancel-button").onclick = () => page.send("cancelButtonClicked");
  }

  function initScreens() {
    $("welcome-continue").onclick = () => page.send("welcomeContinue");
    $("privacy-continue").onclick = () => page.send("gdprConfirmed");
    $("privacy-learn-more").onclick = (event) => {
      event.preventDefault();
      page.send("piiLearnMoreClicked");
      page.openUrl("https://www.zelvo.invalid/privacy");
    };
    $("privacy-preferences").onclick = (event) => {
      event.preventDefault();
      page.send("piiAccountPreferencesClicked");
      page.openUrl("https://account.zelvo.invalid/privacy");
    };
    $("toast-installComplete-dismiss").onclick = () => hideToast("installComplete");
    $("toast-delay-wait").onclick = () => {
      hideToast("delay");
      page.send("delayToastAction", {"event.type": "click", "event.subtype": "keep-waiting"});
      startDelayTimer();
    };
    $("toast-delay-help").onclick = (event) => {
      event.stopPropagation();
      hideToast("delay");
      page.send("delayToastAction", {"event.type": "click", "event.subtype": "get-help"});
      page.openHelpMenu();
    };
  }

  document.addEventListener("DOMContentLoaded", () => {
    initTopBar();
    initScreens();
    page.initAlerts();
    page.initContent();
    // A reloaded page asks for its init data again without starting the workflow twice.
    const navigation = performance.getEntriesByType("navigation")[0];
    const reloaded = navigation !== undefined && navigation.type === "reload";
    // The workflow's first screen is the spinner anyway; showing it now, rather than after the
    // native side has answered, puts the window's first picture up a round trip sooner.
    if (!document.body.dataset.screen) showScreen("spinner");
    page.send(reloaded ? "documentExpired" : "documentReady");
  });
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) page.send("documentExpired");
  });
})();

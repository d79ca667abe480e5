// What the main screen shows beside the progress: the survey and the onboarding cards (drawn
// from the JSON the services sent, as text only), the help menu and the messaging client.
//
// The content the page reads from the "data" of the two messages:
//   survey:     {"intentCategory": text, "questions": [{"id", "text",
//                "options": [{"id", "text", "somethingElse": boolean (optional)}]}]}
//   onboarding: {"cards": [{"id", "title", "text", "url" (optional), "urlType",
//                "isAuthenticationRequired": "true"|"false"}]}
(function () {
  "use strict";
  const page = (window.ovPage = window.ovPage || {});
  const $ = (id) => document.getElementById(id);

  const HELP_URL = "https://help.zelvo.invalid/orvane/install";
  const CONTACT_URL = "https://help.zelvo.invalid/orvane/contact";

  const text = page.textOf;

  const clear = page.clearElement;

  // Which content shows: "survey", "surveySummary", "onboarding", "onboardingSpinner" or "".
  function showContent(name) {
    $("survey").hidden = name !== "survey";
    $("survey-summary").hidden = name !== "surveySummary";
    $("onboarding").hidden = name !== "onboarding";
    $("content-spinner").hidden = name !== "onboardingSpinner";
    document.body.dataset.content = name;
  }

  // "loadSurvey" and "loadOnboarding" carry {"error": "true"|"false", "data": content}.
  function readContent(message) {
    if (!message || typeof message !== "object" || text(message.error) !== "false") return null;
    return message.data && typeof message.data === "object" ? message.data : null;
  }

  // The messaging client's configuration holds the user's access token: it stays in this
  // closure, is never logged and never stored.
  let messagingConfig = null;

  page.initMessagingClient = function (data) {
    let config = null;
    try {
      config = JSON.parse(data);
    } catch (error) {
      config = null;
    }
    messagingConfig = config && typeof config === "object" ? config : null;
    $("help-menu").querySelector('[data-help-item="chat"]').hidden = !messagingConfig;
    page.send("chatClientInitialized", messagingConfig ? "success" : "failed");
  };

  page.chatAvailable = function () {
    return messagingConfig !== null;
  };

  page.openChat = function () {
    page.send("chatClientClicked");
    page.openUrl(CONTACT_URL);
  };

  // Survey.
  const survey = {intentCategory: "", questions: [], index: 0, answers: []};

  function surveyReport(type, data) {
    return {type: type, intentCategory: survey.intentCategory, data: data};
  }

  function renderQuestion() {
    const question = survey.questions[survey.index];
    page.setText($("survey-count"), "ovi.survey.count",
                 String(survey.index + 1) + "/" + String(survey.questions.length));
    $("survey-question").textContent = text(question.text);
    const options = $("survey-options");
    clear(options);
    for (const option of Array.isArray(question.options) ? question.options : []) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "option";
      button.textContent = text(option.text);
      button.onclick = () => answer(question, option);
      options.appendChild(button);
    }
    $("survey-back").hidden = survey.index === 0;
    showContent("survey");
    page.send("surveyRendered", surveyReport("question", JSON.stringify(survey.answers)));
  }

  function nextQuestion() {
    survey.index += 1;
    if (survey.index < survey.questions.length) {
      renderQuestion();
      return;
    }
    showContent("surveySummary");
    page.send("surveyRendered", surveyReport("summary", JSON.stringify(survey.answers)));
    page.send("surveyAllQuestionsAnswered");
  }

  function answer(question, option) {
    const record = {question: text(question.id), answer: text(option.id)};
    survey.answers = survey.answers.filter((a) => a.question !== record.question);
    survey.answers.push(record);
    const type = option.somethingElse === true ? "something-else" : "Answered";
    page.send("surveyAction", surveyReport(type, JSON.stringify(record)));
    nextQuestion();
  }

  page.loadSurvey = function (message) {
    const content = readContent(message);
    const questions = content && Array.isArray(content.questions)
        ? content.questions.filter((q) => q && typeof q === "object")
        : [];
    if (questions.length === 0) {
      page.log("info", "No survey to show");
      if (document.body.dataset.content.startsWith("survey")) showContent("");
      return;
    }
    survey.intentCategory = text(content.intentCategory);
    survey.questions = questions;
    survey.index = 0;
    survey.answers = [];
    renderQuestion();
  };

  // Onboarding cards.
  const onboarding = {cards: [], index: 0};

  function cardSequence() {
    return String(onboarding.index + 1);
  }

  function renderCard() {
    const card = onboarding.cards[onboarding.index];
    $("onboarding-title").textContent = text(card.title);
    $("onboarding-text").textContent = text(card.text);
    $("onboarding-link").hidden = text(card.url) === "";
    page.setText($("onboarding-count"), "ovi.onboarding.count",
                 cardSequence() + "/" + String(onboarding.cards.length));
    $("onboarding-previous").hidden = onboarding.index === 0;
    $("onboarding-next").hidden = onboarding.index + 1 >= onboarding.cards.length;
    showContent("onboarding");
    page.send("onboardingRendered", {
      type: "card", screen: "onboarding", card: text(card.id), value: text(card.title),
      sequence: cardSequence(), errorCode: "", errorType: "", errorDesc: "", view_type: "carousel",
    });
  }

  function moveCard(step, subType) {
    const target = onboarding.index + step;
    if (target < 0 || target >= onboarding.cards.length) return;
    page.send("onboardingAction", {
      context_guid: "", type: "click", subType: subType,
      value: text(onboarding.cards[onboarding.index].id), sequence: cardSequence(),
      count: String(onboarding.cards.length),
    });
    onboarding.index = target;
    renderCard();
  }

  page.loadOnboarding = function (message) {
    const content = readContent(message);
    const cards = content && Array.isArray(content.cards)
        ? content.cards.filter((c) => c && typeof c === "object")
        : [];
    if (cards.length === 0) {
      if (document.body.dataset.content.startsWith("onboarding")) showContent("");
      page.send("onboardingRendered", {
        type: "error", screen: "onboarding", card: "", value: "", sequence: "",
        errorCode: "no-content", errorType: "nev", errorDesc: "onboarding-content-unavailable",
        view_type: "carousel",
      });
      return;
    }
    onboarding.cards = cards;
    onboarding.index = 0;
    renderCard();
  };

  page.showOnboardingSpinner = function () {
    showContent("onboardingSpinner");
  };

  // Help menu.
  function setHelpMenu(open) {
    $("help-menu").hidden = !open;
    $("help-button").setAttribute("aria-expanded", open ? "true" : "false");
  }

  page.openHelpMenu = function () {
    if (!$("help-menu").hidden) return;
    setHelpMenu(true);
    page.send("helpMenuOpened");
  };

  page.initContent = function () {
    $("survey-skip").onclick = () => {
      const question = survey.questions[survey.index];
      page.send("surveyAction", surveyReport("Skipped", JSON.stringify({question: text(question.id)})));
      nextQuestion();
    };
    $("survey-back").onclick = () => {
      if (survey.index === 0) return;
      page.send("surveyAction", surveyReport("back", ""));
      survey.index -= 1;
      renderQuestion();
    };
    $("survey-summary-continue").onclick = () => {
      showContent("");
      page.send("summaryContinueClicked");
    };
    $("onboarding-next").onclick = () => moveCard(1, "next");
    $("onboarding-previous").onclick = () => moveCard(-1, "previous");
    $("onboarding-link").onclick = (event) => {
      event.preventDefault();
      const card = onboarding.cards[onboarding.index];
      page.send("openUrlInBrowser", {
        url: text(card.url), index: cardSequence(), cardID: text(card.id),
        isAuthenticationRequired: text(card.isAuthenticationRequired) === "true" ? "true" : "false",
        type: text(card.urlType),
      });
    };

    $("help-button").onclick = (event) => {
      event.stopPropagation();
      if ($("help-menu").hidden) page.openHelpMenu();
      else setHelpMenu(false);
    };
    for (const item of $("help-menu").querySelectorAll("[data-help-item]")) {
      item.onclick = () => {
        const id = item.getAttribute("data-help-item");
        setHelpMenu(false);
        page.send("helpMenuItemClicked", {type: id === "chat" ? "chat" : "link", id: id});
        if (id === "chat") page.openChat();
        else page.openUrl(HELP_URL);
      };
    }
    document.addEventListener("click", (event) => {
      if (!$("help-menu").hidden && !$("help-menu").contains(event.target)) setHelpMenu(false);
    });
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape") setHelpMenu(false);
    });
  };
})();

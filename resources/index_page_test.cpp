// The installer's pages in a real web view, with a recording native side: what each native
// message shows and what each control sends back.
#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "emulator/services_config.h"
#include "foundation/text/json_members.h"
#include "tests/support/file_test_folder.h"
#include "ui/html_view_test_fixture.h"

namespace {

namespace fs = std::filesystem;
using html_view_test::HtmlViewTest;

// The tests only read from these two source folders. SetUp copies the pages to a temporary folder
// before changing anything; the translation tables are read straight from here.
const fs::path kPages = ZOV_PAGES_DIR;
const fs::path kTranslations = ZOV_TRANSLATIONS_DIR;

// Uses EXPECT because a function that returns a value can't use ASSERT. On bad JSON the test is
// marked as failed, with the text in the message, but goes on with whatever the parser left in the
// value.
Json::Value ParseObject(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(json_members::ParseJson(text, value)) << text;
  return value;
}

std::string Compact(const Json::Value& value) { return json_members::WriteCompactJson(value); }

// A null value iterates as empty, so a member missing from a probe's answer gives an empty list
// and a readable comparison failure, not a crash.
std::vector<std::string> Texts(const Json::Value& array) {
  std::vector<std::string> texts;
  for (const Json::Value& item : array) texts.push_back(item.asString());
  return texts;
}

// Each test gets a fresh copy of the pages and drives it in three steps: Open loads and
// initialises the page, Send plays the native side, and Probe asks the injected script what the
// page now shows. What the page sends is read back from recorder_, which also carries the probe's
// answers, so the helpers here have to keep the two apart.
class IndexPageTest : public HtmlViewTest {
 protected:
  void SetUp() override {
    HtmlViewTest::SetUp();
    // The bundle's pages, with the test's probe script after the page's own.
    const fs::path folder = fs::path(folder_.path()) / "resources";
    // Must come before the copies: a recursive copy creates the target folder itself but not its
    // missing parents.
    fs::create_directories(folder);
    for (const char* part : {"css", "js", "images"}) {
      fs::copy(kPages / part, folder / part, fs::copy_options::recursive);
    }
    fs::copy_file(kPages / "testdata/page_probe.js", folder / "page_probe.js");
    std::string html = file_test::ReadFile(kPages / "index.html");
    const size_t head = html.find("</head>");
    // Fatal on purpose: inserting at npos would throw, and a fatal failure in SetUp keeps the test
    // body from running on a page without its probe.
    ASSERT_NE(std::string::npos, head);
    html.insert(head, "<script src=\"page_probe.js\"></script>\n");
    file_test::WriteFile(folder / "index.html", html);
    pageUrl_ = "file://" + (folder / "index.html").string();
  }

  // Opens the page, waits for its documentReady and initialises it with `translations`.
  void Open(const Json::Value& translations) {
    // A failed ASSERT here only leaves Open, not the test that called it, so later checks in that
    // test can fail as a consequence. Look at the first failure reported.
    ASSERT_TRUE(view_.create(RecordingConfig(pageUrl_)));
    ASSERT_TRUE(WaitForEntry("message|documentReady|"));
    Json::Value init(Json::objectValue);
    init["applicationName"] = "Orvane";
    init["platform"] = "mac";
    // Fixed, whatever table is passed. The French test therefore shows that the texts come from
    // localizationStringMap and not from the locale.
    init["locale"] = "en_US";
    init["localizationStringMap"] = translations;
    Send("initialize", Compact(init));
  }
  void Open() { Open(Table("en_US")); }

  static Json::Value Table(const std::string& locale) {
    return ParseObject(file_test::ReadFile(kTranslations / (locale + ".json")));
  }

  // Returns void because ASSERT needs it. Messages without data send an empty string. It doesn't
  // wait for the page to act: a following Probe does that.
  void Send(const std::string& name, const std::string& data = "") {
    ASSERT_TRUE(view_.sendMessage(name, data));
  }
  void SendJson(const std::string& name, const Json::Value& data) { Send(name, Compact(data)); }

  // Asks the probe; waits for its answer, which comes after everything sent before.
  Json::Value Probe(const std::string& command, const std::string& data = "") {
    // The answers are counted before asking, so the new one is found at index `before` even though
    // older answers stay in the recorder. With 3 answers recorded, the wait ends at 4 and
    // answers[3] is read. This relies on one question being open at a time.
    const size_t before = recorder_.With("message|__probe|").size();
    EXPECT_TRUE(view_.sendMessage("__probe:" + command, data));
    EXPECT_TRUE(WaitFor([&] { return recorder_.With("message|__probe|").size() > before; }));
    const auto answers = recorder_.With("message|__probe|");
    // The wait above only records a failure when it times out, so without this check the next line
    // would read past the end. The caller gets a null value, whose members read as empty or false.
    if (answers.size() <= before) return Json::Value();
    // Skips "message|__probe|", which is 16 characters long, and leaves the JSON answer. Change
    // the number together with the prefix.
    const Json::Value answer = ParseObject(answers[before].substr(16));
    EXPECT_FALSE(answer.isMember("error")) << command << " " << data << ": " << answer["error"];
    return answer;
  }
  Json::Value State() { return Probe("state"); }
  Json::Value Query(const std::string& selector) { return Probe("query", selector); }
  void Click(const std::string& selector) { Probe("click", selector); }
  // `detail` is passed on to the probe with the event type; the tests use 1 with mousedown and 2
  // with dblclick.
  void Mouse(const std::string& selector, const std::string& type, int detail) {
    Json::Value request(Json::objectValue);
    request["selector"] = selector;
    request["type"] = type;
    request["detail"] = detail;
    Probe("mouse", Compact(request));
  }
  // Sets a field's value, or a checkbox's state when `value` is a boolean.
  void Fill(const std::string& selector, const Json::Value& value) {
    Json::Value request(Json::objectValue);
    request["selector"] = selector;
    request[value.isBool() ? "checked" : "value"] = value;
    Probe("fill", Compact(request));
  }

  // The page commands sent so far: "name|data", in order, without the probe's and log lines.
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const std::string& entry : recorder_.With("message|")) {
      const std::string command = entry.substr(8);
      if (command.starts_with("__probe|") || command.starts_with("logMessage|")) continue;
      commands.push_back(command);
    }
    return commands;
  }
  // Compares the whole entry, so "welcomeContinue|" matches only a command sent with empty data. A
  // command with data has to be given in full, with its JSON members in the order sent.
  bool Sent(const std::string& command) {
    for (const std::string& sent : Commands()) {
      if (sent == command) return true;
    }
    return false;
  }
  // The data of the last command `name`.
  std::string LastData(const std::string& name) {
    std::string data;
    for (const std::string& sent : Commands()) {
      if (sent.starts_with(name + "|")) data = sent.substr(name.size() + 1);
    }
    return data;
  }

  bool LogContains(const std::string& text) { return logTarget_.Contains(text); }

  // The common starting point of the alert tests: a retryable server error with two suggested
  // fixes. Its flags are the strings "true" and "false", not JSON booleans, and showSystemReq is
  // left out. Each call builds a new value, so a test can change its copy freely.
  static Json::Value ErrorAlert() {
    Json::Value alert(Json::objectValue);
    alert["errorType"] = "ovi.error.generic.serverUnreachable";
    alert["errorTitle"] = "ovi.error.generic.serverUnreachable.title";
    alert["errorCode"] = "206";
    alert["errorParam"] = "";
    alert["moreInfoLink"] = "";
    alert["showOpen"] = "false";
    alert["showRetry"] = "true";
    alert["showContinue"] = "false";
    alert["showInstallOrvane"] = "false";
    alert["appendParamsAtEnd"] = "false";
    alert["systemRequirementURL"] = "https://www.zelvo.invalid/requirements";
    alert["appendChatClientLink"] = "true";
    // Appending to a member that doesn't exist yet turns it into an array. A test that wants other
    // fixes must first assign an empty array, or its entries land behind these two.
    alert["errorFixes"].append("checkFirewall");
    alert["errorFixes"].append("disableAntivirus");
    return alert;
  }

  HTMLView view_;
  std::string pageUrl_;
};

// Creates the view directly and doesn't call Open, because Open would send "initialize" and the
// point is what shows before that.
TEST_F(IndexPageTest, ThePageShowsItsSpinnerBeforeTheNativeSideAnswers) {
  ASSERT_TRUE(view_.create(RecordingConfig(pageUrl_)));
  ASSERT_TRUE(WaitForEntry("message|documentReady|"));
  EXPECT_EQ("spinner", State()["screen"].asString());
  EXPECT_TRUE(Query("[data-screen-name=spinner]")["visible"].asBool());
  // This line reaches the log on its own and isn't tied to a probe answer, so it is waited for,
  // not checked once.
  EXPECT_TRUE(WaitFor([&] { return LogContains("First screen painted: spinner at "); }));
}

TEST_F(IndexPageTest, ReadyPageIsInitialisedShowsTheWelcomeScreenAndContinues) {
  Open();
  Send("showSpinnerScreen");
  Json::Value state = State();
  EXPECT_EQ("spinner", state["screen"].asString());
  // The native locale en_US has to reach the document as the language tag en-US, with a hyphen.
  EXPECT_EQ("en-US", state["lang"].asString());
  EXPECT_TRUE(WaitFor([&] { return LogContains("First screen painted: spinner at "); }));

  Send("showWelcomeScreen", R"({"showElevationInfo":true,"showSSOInfo":false})");
  state = State();
  EXPECT_EQ("welcome", state["screen"].asString());
  // An empty alert name means that no alert is open; toast and content are read the same way in
  // later tests.
  EXPECT_EQ("", state["alert"].asString());
  EXPECT_EQ("Install Orvane", Query("[data-screen-name=welcome] h1")["text"].asString());
  EXPECT_TRUE(Query("#welcome-elevation")["visible"].asBool());
  EXPECT_FALSE(Query("#welcome-sso")["visible"].asBool());
  EXPECT_FALSE(Query("[data-screen-name=spinner]")["visible"].asBool());

  Click("#welcome-continue");
  // The answer isn't needed. The extra round trip lets the commands sent because of the click be
  // recorded before they are checked; the same bare call does this job in other tests.
  State();
  EXPECT_TRUE(Sent("welcomeContinue|"));
  // Every message and command also leaves a trace line, by name only.
  EXPECT_TRUE(recorder_.Has("message|logMessage|From native: showWelcomeScreen"));
  EXPECT_TRUE(recorder_.Has("message|logMessage|To native: welcomeContinue"));
}

TEST_F(IndexPageTest, AReloadedPageSaysItsDocumentExpired) {
  Open();
  Probe("reload");
  ASSERT_TRUE(WaitForEntry("message|documentExpired|"));
  // Still one after the reload: the second load reports documentExpired in place of another
  // documentReady.
  EXPECT_EQ(1u, recorder_.With("message|documentReady|").size());
}

TEST_F(IndexPageTest, TopBarControlsSendTheirCommands) {
  Open();
  Send("showLUMOScreen");
  EXPECT_EQ("signin", State()["screen"].asString());
  // The sign-in pages leave the page only its top bar, 40 points high.
  EXPECT_TRUE(Query("#topbar")["visible"].asBool());
  EXPECT_FALSE(Query("#screens")["visible"].asBool());
  Mouse("#drag-area", "mousedown", 1);
  Mouse("#drag-area", "dblclick", 2);
  Click("#logo");
  Click("#cancel-button");
  Click("#help-button");
  EXPECT_TRUE(Query("#help-menu")["visible"].asBool());
  Click("[data-help-item=installHelp]");
  State();
  // Comparing the full list also proves the order and that nothing else was sent, such as a second
  // drag start for the double click. The one click on the help item accounts for the last two
  // commands: the report of the choice, then the address to open.
  EXPECT_EQ((std::vector<std::string>{
                "documentReady|", "topNavDragStart|", "topNavDoubleClick|", "ovLogoClick|",
                "cancelButtonClicked|", "helpMenuOpened|",
                R"(helpMenuItemClicked|{"type":"link","id":"installHelp"})",
                "openurl|https://help.zelvo.invalid/orvane/install"}),
            Commands());
  // Choosing an item closes the menu.
  EXPECT_FALSE(Query("#help-menu")["visible"].asBool());
}

TEST_F(IndexPageTest, StatusAndInstallScreensFollowTheirMessages) {
  Open();
  const struct {
    const char* message;
    const char* screen;
    const char* shownText;
  } cases[] = {
      {"showReconnectScreen", "reconnect", "Reconnecting…"},
      {"showResumeScreen", "resume", "Resuming the installation…"},
      {"showQuittingScreen", "quitting", "Quitting…"},
      {"showWebSSOPollingScreen", "webSSOPolling", "Continue in your browser"},
      {"showGDPRScreen", "privacy", "Your privacy"},
      {"showMainScreen", "main", "Installing Orvane"},
      {"showLaunchingScreen", "launching", "Opening Orvane…"},
      {"showSpinnerScreen", "spinner", "Getting things ready…"},
  };
  // All cases run in the same page, one after the other, so each one also checks that the screen
  // before it gives way. The spinner comes last to show that the page can return to it.
  for (const auto& c : cases) {
    Send(c.message);
    const Json::Value state = State();
    EXPECT_EQ(c.screen, state["screen"].asString()) << c.message;
    const std::vector<std::string> texts = Texts(state["texts"]);
    // The text only has to be among those the page reports; the other texts on the screen aren't
    // judged here.
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), c.shownText)) << c.message;
  }
}

TEST_F(IndexPageTest, PrivacyNoticeShowsTheUserAndSendsItsCommands) {
  Open();
  Send("showGDPRScreen");
  // Sent after the screen is already open, so the notice must update in place and not only when it
  // is drawn.
  Send("updateUserProfile", R"({"email":"ann@example.com"})");
  EXPECT_EQ("Signed in as ann@example.com", Query("#privacy-email")["text"].asString());
  Click("#privacy-learn-more");
  Click("#privacy-preferences");
  Click("#privacy-continue");
  State();
  EXPECT_TRUE(Sent("piiLearnMoreClicked|"));
  EXPECT_TRUE(Sent("piiAccountPreferencesClicked|"));
  EXPECT_TRUE(Sent("gdprConfirmed|"));
}

TEST_F(IndexPageTest, ErrorAlertShowsItsKeysAndRetrySendsRetryClicked) {
  Open();
  // Needed for the chat link clicked below: the alert's appendChatClientLink flag alone doesn't
  // bring it up, as the next test shows.
  Send("initMessagingClient", R"({"appid":"OrvaneInstaller","accessToken":"Bearer t"})");
  SendJson("showErrorAlert", ErrorAlert());
  EXPECT_EQ("error", State()["alert"].asString());
  EXPECT_EQ("Can't reach the server", Query("#error-title")["text"].asString());
  EXPECT_EQ("Zelvo's servers can't be reached.", Query("#error-message")["text"].asString());
  EXPECT_EQ("Error code: 206", Query("#error-code")["text"].asString());
  // The two keys in errorFixes become two translated sentences, in the order given.
  EXPECT_EQ((std::vector<std::string>{"Make sure your firewall lets the installer connect.",
                                      "Turn off your antivirus software for a moment."}),
            Texts(Query("#error-fix-list li")["visibleTexts"]));
  EXPECT_EQ((std::vector<std::string>{"Cancel", "Try again"}),
            Texts(Query("[data-alert-name=error] .actions button")["visibleTexts"]));
  // No system-requirements link unless the alert asks for one.
  EXPECT_FALSE(Query("#error-system-requirements")["visible"].asBool());
  Click("#error-chat");
  Click("#error-retry");
  // Retry closes the alert, and this State call also makes sure that the commands checked next
  // have arrived.
  EXPECT_EQ("", State()["alert"].asString());
  EXPECT_TRUE(Sent("errorLinkClicked|chat"));
  EXPECT_TRUE(Sent("chatClientClicked|"));
  // Checked as the last command, so nothing may follow the retry, while the two chat commands only
  // have to be present.
  EXPECT_EQ("retryClicked|", Commands().back());
}

TEST_F(IndexPageTest, EveryAlertKindOffersItsActions) {
  Open();
  const struct {
    const char* member;
    const char* button;
    std::vector<std::string> sent;
  } cases[] = {
      {"showContinue", "#error-continue", {"retryClicked|"}},
      {"showOpen", "#error-open", {"openOVD|"}},
      {"showInstallOrvane", "#error-install-orvane", {"ignoreProductInstall|", "retryClicked|"}},
  };
  for (const auto& c : cases) {
    Json::Value alert = ErrorAlert();
    // Retry is on in the common alert, so it is switched off to leave the case's own flag as the
    // only action.
    alert["showRetry"] = "false";
    alert[c.member] = "true";
    SendJson("showErrorAlert", alert);
    EXPECT_TRUE(Query(c.button)["visible"].asBool()) << c.member;
    EXPECT_FALSE(Query("#error-retry")["visible"].asBool()) << c.member;
    // Remembers how many commands came before, so that the slice below holds only what this click
    // sent. The exact comparison then fails on a missing command as well as on an extra one.
    const size_t before = Commands().size();
    Click(c.button);
    State();
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(c.sent, std::vector<std::string>(commands.begin() + before, commands.end()))
        << c.member;
  }

  // No action: the only way out is to quit.
  Json::Value alert = ErrorAlert();
  alert["showRetry"] = "false";
  SendJson("showErrorAlert", alert);
  // With nothing to retry or continue, the cancel button reads "Quit"; with retry on offer the
  // same row showed "Cancel". It still sends cancelButtonClicked.
  EXPECT_EQ((std::vector<std::string>{"Quit"}),
            Texts(Query("[data-alert-name=error] .actions button")["visibleTexts"]));
  Click("#error-cancel");
  State();
  EXPECT_EQ("cancelButtonClicked|", Commands().back());

  // System requirements, a further link, an additional description and a parameter at the end.
  alert = ErrorAlert();
  alert["errorType"] = "ovi.error.product.conflictingProcess";
  alert["errorParam"] = "Orvane Helper";
  // Puts the parameter behind the translated message, which is why the expected text ends in
  // "Orvane Helper".
  alert["appendParamsAtEnd"] = "true";
  alert["showSystemReq"] = "true";
  alert["moreInfoLink"] = "https://help.zelvo.invalid/more";
  // A translation key here, so its translated text is shown. OutsideTextIsShownAsTextNeverAsMarkup
  // passes a text that is no key and expects it unchanged.
  alert["additionalErrorDescription"] = "product.installInOVD";
  alert["errorFixes"] = Json::Value(Json::arrayValue);
  alert["errorFixes"].append("mac.openActivityMonitor");
  SendJson("showErrorAlert", alert);
  EXPECT_EQ("Quit these apps so that Orvane can install: Orvane Helper",
            Query("#error-message")["text"].asString());
  EXPECT_EQ("Install the Zelvo desktop app now and Orvane from it when it becomes available.",
            Query("#error-additional")["text"].asString());
  // Without a messaging client there is no chat to offer.
  EXPECT_FALSE(Query("#error-chat")["visible"].asBool());
  Click("#error-system-requirements");
  Click("#error-more-info");
  Click("#error-fix-list a");
  State();
  // Three clicks with two commands each: first errorLinkClicked with the link's name, then the
  // action. The two addresses go out through openurl, but the suggested fix opens the task
  // manager. Only the last six commands are compared, since the clicks on the earlier alerts are
  // still in the list.
  const std::vector<std::string> expected = {
      "errorLinkClicked|systemRequirements", "openurl|https://www.zelvo.invalid/requirements",
      "errorLinkClicked|moreInfo", "openurl|https://help.zelvo.invalid/more",
      "errorLinkClicked|mac.openActivityMonitor", "openTaskManager|"};
  const std::vector<std::string> commands = Commands();
  EXPECT_EQ(expected, std::vector<std::string>(commands.end() - 6, commands.end()));
}

TEST_F(IndexPageTest, ConfirmationAndCompatibilityAlertsAreMarkedAsSuch) {
  Open();
  Send("showErrorAlert", R"({"errorType":"ovi.error.install.translated.version",)"
                         R"("errorTitle":"ovi.error.install.translated.version.title",)"
                         R"("showContinue":"true","dialogTypeConfirmation":"true"})");
  EXPECT_EQ("confirmation", State()["alert"].asString());
  EXPECT_EQ("Orvane will run translated", Query("#error-title")["text"].asString());
  // This alert carries no errorCode, so the whole code line is hidden and not shown empty.
  EXPECT_FALSE(Query("#error-code")["visible"].asBool());

  // The compatibility alert's details are translated texts already: shown as they are.
  Send("showErrorAlert", R"({"errorType":"ovi.error.product.updateRequired",)"
                         R"("errorTitle":"ovi.error.product.updateRequired.title","errorCode":"21",)"
                         R"("showRetry":"false","showContinue":"true","showSystemReq":"true",)"
                         R"("systemRequirementURL":"https://www.zelvo.invalid/req",)"
                         R"("showIncompatibilityDetails":"true",)"
                         R"("errorFixes":["Orvane needs version 14.0 or later."]})");
  EXPECT_EQ("compatibility", State()["alert"].asString());
  // showIncompatibilityDetails sends the entries of errorFixes to the detail list, and the usual
  // fix list stays hidden.
  EXPECT_EQ((std::vector<std::string>{"Orvane needs version 14.0 or later."}),
            Texts(Query("#error-detail-list li")["visibleTexts"]));
  EXPECT_FALSE(Query("#error-fixes")["visible"].asBool());
  EXPECT_TRUE(Query("#error-system-requirements")["visible"].asBool());

  // An unknown message key shows the generic text under the default title.
  Send("showErrorAlert", R"({"errorType":"ovi.error.noSuchKey","errorTitle":"","showRetry":"true"})");
  EXPECT_EQ("Something went wrong while installing Orvane. Try again.",
            Query("#error-message")["text"].asString());
  EXPECT_EQ("Something went wrong", Query("#error-title")["text"].asString());
}

TEST_F(IndexPageTest, ProxyAlertSendsTheCredentialsAsJsonAndNeverLogsThePassword) {
  Open();
  // Contains a quote, spaces and a closing script tag, which would break the JSON or the markup if
  // the value were pasted in without escaping. It has to arrive unchanged at the other end.
  const std::string password = "p@ss \"w0rd\" </script>";
  const std::string token = "Bearer SECRET-ACCESS-TOKEN";
  Json::Value config(Json::objectValue);
  config["appid"] = "OrvaneInstaller";
  config["accessToken"] = token;
  SendJson("initMessagingClient", config);
  Send("showProxyAlert");
  EXPECT_EQ("proxy", State()["alert"].asString());
  Fill("#proxy-user", "corp\\ann");
  Fill("#proxy-password", Json::Value(password));
  Fill("#proxy-remember", true);
  Click("#proxy-login");
  EXPECT_EQ("", State()["alert"].asString());
  // The password field is emptied once the login is sent, so the value doesn't stay in the page.
  EXPECT_EQ("", Query("#proxy-password")["value"].asString());

  const Json::Value sent = ParseObject(LastData("proxyAlertLoginButtonClicked"));
  EXPECT_EQ("corp\\ann", sent["userName"].asString());
  EXPECT_EQ(password, sent["password"].asString());
  // Sent as the string "true", although the checkbox was set with a boolean.
  EXPECT_EQ("true", sent["rememberMe"].asString());
  EXPECT_TRUE(Sent("chatClientInitialized|success"));

  // A second login with the box cleared. LastData returns the newest command, so the check below
  // reads this login and not the first one.
  Send("showProxyAlert");
  Fill("#proxy-user", "ann");
  Fill("#proxy-remember", false);
  Click("#proxy-login");
  State();
  EXPECT_EQ("false", ParseObject(LastData("proxyAlertLoginButtonClicked"))["rememberMe"].asString());

  // Searches for "w0rd" and not the full password: that piece has no quotes, so it is found even
  // where the value was written with escapes. Both the page's trace lines and the native log are
  // searched.
  for (const auto& entry : recorder_.With("message|logMessage|")) {
    EXPECT_EQ(std::string::npos, entry.find("w0rd")) << entry;
    EXPECT_EQ(std::string::npos, entry.find("SECRET-ACCESS-TOKEN")) << entry;
  }
  EXPECT_FALSE(LogContains("w0rd"));
  EXPECT_FALSE(LogContains("SECRET-ACCESS-TOKEN"));
}

TEST_F(IndexPageTest, QuitConfirmationOffersTheFeedbackOptionsItIsGiven) {
  Open();
  // Opened first so that the confirmation has an alert to cover and to return to.
  SendJson("showErrorAlert", ErrorAlert());
  Send("showQuitConfirmation",
       R"({"isMessageFromNative":"true","showQuitConfirmationFeedback":true,)"
       R"("feedbackOptions":["NoZelvoID","DontKnowAdmin","NotAnOption","SomethingElse"]})");
  EXPECT_EQ("quit", State()["alert"].asString());
  // "NotAnOption" is unknown to the page and dropped; the other three keep the order in which they
  // were given.
  EXPECT_EQ((std::vector<std::string>{"NoZelvoID", "DontKnowAdmin", "SomethingElse"}),
            Texts(Query("#quit-options input")["values"]));
  EXPECT_EQ((std::vector<std::string>{"I don't have a Zelvo ID",
                                      "I don't know the administrator password", "Something else"}),
            Texts(Query("#quit-options span")["visibleTexts"]));

  // Staying goes back to the alert the confirmation covered.
  Click("#quit-options input[value=DontKnowAdmin]");
  Click("#quit-no");
  EXPECT_EQ("error", State()["alert"].asString());
  EXPECT_EQ("quitConfirmationNoClicked|DontKnowAdmin", Commands().back());

  Send("showQuitConfirmation",
       R"({"showQuitConfirmationFeedback":true,"feedbackOptions":["ChangedMind"]})");
  Click("#quit-options input[value=ChangedMind]");
  Click("#quit-yes");
  // Quitting closes everything, including the error alert that "No" had brought back.
  EXPECT_EQ("", State()["alert"].asString());
  EXPECT_EQ("quitConfirmationYesClicked|ChangedMind", Commands().back());

  // Without feedback the options are not shown; quitting sends an empty choice.
  Send("showQuitConfirmation", R"({"showQuitConfirmationFeedback":false,"feedbackOptions":[]})");
  EXPECT_FALSE(Query("#quit-feedback")["visible"].asBool());
  Click("#quit-yes");
  State();
  EXPECT_EQ("quitConfirmationYesClicked|", Commands().back());
}

TEST_F(IndexPageTest, ProgressShowsTheMinutesLeftRangeAndEstimatesAtZero) {
  Open();
  Send("showMainScreen");
  Send("showProgressScreen");
  // Numbers arrive as strings: "25.000000" must become a fill width of 25%, and 16 and 18 one
  // range of minutes.
  Send("updateProgress", R"({"progressDescription":"ovi.installation.desc.ovd",)"
                         R"("progress":"25.000000","minutesLeftMin":"16","minutesLeftMax":"18",)"
                         R"("isToastTimerNeeded":false,"slowDownProgress":false})");
  EXPECT_EQ("Installing the Zelvo desktop app…", Query("#progress-description")["text"].asString());
  EXPECT_EQ("About 16–18 minutes left", Query("#progress-time")["text"].asString());
  EXPECT_EQ("25%", Query("#progress-fill")["width"].asString());

  // A minimum and maximum of 0 mean that no estimate exists yet, so the page must not claim that 0
  // minutes are left. The bar still moves to 50%.
  Send("updateProgress", R"({"progressDescription":"ovi.installation.desc.init",)"
                         R"("progress":"50.000000","minutesLeftMin":"0","minutesLeftMax":"0",)"
                         R"("isToastTimerNeeded":false,"slowDownProgress":false})");
  EXPECT_EQ("Estimating the time left…", Query("#progress-time")["text"].asString());
  EXPECT_EQ("Getting ready to install…", Query("#progress-description")["text"].asString());
  EXPECT_EQ("50%", Query("#progress-fill")["width"].asString());
}

TEST_F(IndexPageTest, ToastsShowAndTheDelayToastReportsItsActions) {
  Open();
  Send("showMainScreen");
  Send("showInstallCompleteToast");
  EXPECT_EQ("installComplete", State()["toast"].asString());
  Click("#toast-installComplete-dismiss");
  EXPECT_EQ("", State()["toast"].asString());

  // Shortens the delay to 50 ms, and has to come before the progress message whose
  // isToastTimerNeeded asks for the timer.
  Probe("settings", R"({"delayToastMilliseconds":50})");
  Send("updateProgress", R"({"progressDescription":"ovi.installation.desc.ovd","progress":"10",)"
                         R"("minutesLeftMin":"0","minutesLeftMax":"0","isToastTimerNeeded":true})");
  ASSERT_TRUE(WaitForEntry(R"(message|delayToastAction|{"event.type":"render")"));
  EXPECT_EQ("delay", State()["toast"].asString());
  Click("#toast-delay-help");
  State();
  EXPECT_TRUE(Sent(R"(delayToastAction|{"event.type":"click","event.subtype":"get-help"})"));
  // The toast's help button opens the same help menu as the top bar, so both commands are
  // expected.
  EXPECT_TRUE(Sent("helpMenuOpened|"));

  // Progress that no phase can stall takes the toast away.
  Probe("settings", R"({"delayToastMilliseconds":600000})");
  Send("updateProgress", R"({"progressDescription":"ovi.installation.desc.ovd","progress":"10",)"
                         R"("minutesLeftMin":"0","minutesLeftMax":"0","isToastTimerNeeded":true})");
  Send("updateProgress", R"({"progressDescription":"ovi.installation.desc.ovd","progress":"20",)"
                         R"("minutesLeftMin":"0","minutesLeftMax":"0","isToastTimerNeeded":false})");
  EXPECT_EQ("", State()["toast"].asString());

  Send("showInstallComplete", "");
  EXPECT_EQ("installComplete", State()["alert"].asString());
  EXPECT_EQ("Orvane is installed", Query("#install-complete-title")["text"].asString());
  Click("#install-complete-open");
  State();
  EXPECT_EQ("openOVD|", Commands().back());
}

TEST_F(IndexPageTest, SurveyIsDrawnFromItsJsonAndReportsEachStep) {
  Open();
  Send("showMainScreen");
  Send("loadSurvey", R"({"error":"false","data":{"intentCategory":"use","questions":[)"
                     R"({"id":"q1","text":"What is it for?","options":[{"id":"work","text":"Work"},)"
                     R"({"id":"home","text":"Home"}]},)"
                     R"({"id":"q2","text":"How often?","options":[{"id":"daily","text":"Daily"}]}]}})");
  EXPECT_EQ("survey", State()["content"].asString());
  EXPECT_EQ("What is it for?", Query("#survey-question")["text"].asString());
  EXPECT_EQ((std::vector<std::string>{"Work", "Home"}),
            Texts(Query("#survey-options button")["visibleTexts"]));
  // nth-child counts from 1, so this picks "Home", and its id "home" is the answer expected in the
  // commands below.
  Click("#survey-options button:nth-child(2)");
  EXPECT_EQ("How often?", Query("#survey-question")["text"].asString());
  Click("#survey-skip");
  EXPECT_EQ("surveySummary", State()["content"].asString());
  Click("#survey-summary-continue");
  EXPECT_EQ("", State()["content"].asString());

  std::vector<std::string> survey;
  for (const std::string& command : Commands()) {
    if (command.starts_with("survey") || command.starts_with("summary")) survey.push_back(command);
  }
  // The data member is JSON written into a string, hence the escaped quotes. It starts as an empty
  // list, gains q1 with "home" after the first answer, and stays so in the summary: the skipped q2
  // is reported by its own action but never joins the answers.
  EXPECT_EQ((std::vector<std::string>{
                R"(surveyRendered|{"type":"question","intentCategory":"use","data":"[]"})",
                R"(surveyAction|{"type":"Answered","intentCategory":"use","data":"{\"question\":\"q1\",\"answer\":\"home\"}"})",
                R"(surveyRendered|{"type":"question","intentCategory":"use","data":"[{\"question\":\"q1\",\"answer\":\"home\"}]"})",
                R"(surveyAction|{"type":"Skipped","intentCategory":"use","data":"{\"question\":\"q2\"}"})",
                R"(surveyRendered|{"type":"summary","intentCategory":"use","data":"[{\"question\":\"q1\",\"answer\":\"home\"}]"})",
                "surveyAllQuestionsAnswered|", "summaryContinueClicked|"}),
            survey);

  // A survey the service could not give shows nothing.
  Send("loadSurvey", R"({"error":"true","data":{}})");
  EXPECT_EQ("", State()["content"].asString());
}

// The services emulator's default content is what the demo and the end-to-end runs show: the
// page must be able to draw it.
TEST_F(IndexPageTest, TheEmulatorsSurveyIsDrawnWithItsChoices) {
  Open();
  Send("showMainScreen");
  const std::string survey = emulator::DefaultServicesConfiguration().questionnaireContent;
  // The content is pasted in as the value of "data", so it has to be a complete JSON value itself.
  Send("loadSurvey", R"({"error":"false","data":)" + survey + "}");
  EXPECT_EQ("survey", State()["content"].asString());
  EXPECT_EQ("What best describes you?", Query("#survey-question")["text"].asString());
  EXPECT_EQ((std::vector<std::string>{"Student", "Professional", "Hobbyist"}),
            Texts(Query("#survey-options button")["visibleTexts"]));
}

TEST_F(IndexPageTest, OnboardingCardsAreDrawnFromTheirJsonAndReportEachStep) {
  Open();
  Send("showMainScreen");
  Send("showOnboardingSpinner");
  EXPECT_EQ("onboardingSpinner", State()["content"].asString());
  Send("loadOnboarding", R"({"error":"false","data":{"cards":[)"
                         R"({"id":"c1","title":"Edit anywhere","text":"Open files from the cloud.",)"
                         R"("url":"https://www.zelvo.invalid/c1","urlType":"web","isAuthenticationRequired":"true"},)"
                         R"({"id":"c2","title":"Share","text":"Invite others."}]}})");
  EXPECT_EQ("onboarding", State()["content"].asString());
  EXPECT_EQ("Edit anywhere", Query("#onboarding-title")["text"].asString());
  Click("#onboarding-link");
  Click("#onboarding-next");
  EXPECT_EQ("Share", Query("#onboarding-title")["text"].asString());
  // The second card has no url, so it gets no link, and as the last card it has no next button.
  EXPECT_FALSE(Query("#onboarding-link")["visible"].asBool());
  EXPECT_FALSE(Query("#onboarding-next")["visible"].asBool());
  State();
  // The sequence starts at 1 for the first card, while count in the last command is the number of
  // cards, here 2.
  EXPECT_TRUE(Sent(R"(onboardingRendered|{"type":"card","screen":"onboarding","card":"c1","value":"Edit anywhere","sequence":"1","errorCode":"","errorType":"","errorDesc":"","view_type":"carousel"})"));
  EXPECT_TRUE(Sent(R"(openUrlInBrowser|{"url":"https://www.zelvo.invalid/c1","index":"1","cardID":"c1","isAuthenticationRequired":"true","type":"web"})"));
  EXPECT_TRUE(Sent(R"(onboardingAction|{"context_guid":"","type":"click","subType":"next","value":"c1","sequence":"1","count":"2"})"));

  Send("loadOnboarding", R"({"error":"true","data":{}})");
  EXPECT_EQ("", State()["content"].asString());
  // A failed load shows nothing but is still reported, through the same command with the type
  // "error".
  EXPECT_TRUE(LastData("onboardingRendered").starts_with(R"({"type":"error")"));
}

TEST_F(IndexPageTest, OutsideTextIsShownAsTextNeverAsMarkup) {
  Open();
  // If this were parsed as markup, the image would fail to load and its handler would send a
  // message named "injected". The test looks for both traces at the end: the image element and the
  // message.
  const std::string markup = "<img src=x onerror=\"JSObject.messageFromHtml('injected','')\">";
  Json::Value alert = ErrorAlert();
  alert["errorType"] = "ovi.error.tesk.insecureUrl";
  alert["errorParam"] = markup;
  alert["additionalErrorDescription"] = markup;
  SendJson("showErrorAlert", alert);
  EXPECT_EQ("Your organisation's sign-in page at " + markup +
                " isn't secure, so it can't be shown here. Try again to sign in in your browser.",
            Query("#error-message")["text"].asString());
  EXPECT_EQ(markup, Query("#error-additional")["text"].asString());
  // Compact turns the text into a quoted and escaped JSON string, so it can be spliced into the
  // message. The markup then reaches the page as data without breaking the JSON around it.
  Send("showErrorAlert", R"({"errorType":"ovi.error.product.updateRequired","showIncompatibilityDetails":"true","errorFixes":[)" +
                             Compact(Json::Value(markup)) + "]}");
  Json::Value email(Json::objectValue);
  email["email"] = markup;
  SendJson("updateUserProfile", email);
  Send("loadSurvey", R"({"error":"false","data":{"questions":[{"id":"q","text":)" +
                         Compact(Json::Value(markup)) + R"(,"options":[{"id":"a","text":)" +
                         Compact(Json::Value(markup)) + "}]}]}}");
  Send("loadOnboarding", R"({"error":"false","data":{"cards":[{"id":"c","title":)" +
                             Compact(Json::Value(markup)) + R"(,"text":)" +
                             Compact(Json::Value(markup)) + "}]}}");
  // This message takes plain text, not JSON, so the markup goes in as it is.
  Send("showInstallComplete", markup);
  for (const char* element : {"#error-detail-list li", "#privacy-email", "#survey-question",
                              "#survey-options button", "#onboarding-title", "#onboarding-text",
                              "#install-complete-note"}) {
    // Searches inside the text because some elements wrap the value in a sentence, as the privacy
    // notice does. Visibility isn't asked for: the privacy screen, for one, is never opened here.
    EXPECT_NE(std::string::npos, Query(element)["text"].asString().find(markup)) << element;
  }
  EXPECT_EQ(0, Query("img[src=x]")["count"].asInt());
  State();
  EXPECT_FALSE(recorder_.HasPrefix("message|injected"));
}

TEST_F(IndexPageTest, NoVisibleTextLiesOutsideTheTranslationTable) {
  // Every value of this table is its key in brackets: any other visible text came from
  // somewhere else.
  Json::Value marked(Json::objectValue);
  const Json::Value english = Table("en_US");
  // For example, the key product.installInOVD gets itself in brackets as its translation. The real
  // English texts are used only for their keys.
  for (const std::string& key : english.getMemberNames()) marked[key] = "\u27e6" + key + "\u27e7";
  Open(marked);
  Send("initMessagingClient", R"({"appid":"OrvaneInstaller"})");

  Json::Value alert = ErrorAlert();
  alert["showSystemReq"] = "true";
  alert["moreInfoLink"] = "https://help.zelvo.invalid/more";
  alert["additionalErrorDescription"] = "product.installInOVD";
  const struct {
    const char* message;
    std::string data;
  } steps[] = {
      {"showSpinnerScreen", ""},
      {"showReconnectScreen", ""},
      {"showResumeScreen", ""},
      {"showQuittingScreen", ""},
      {"showWelcomeScreen", R"({"showElevationInfo":true,"showSSOInfo":true})"},
      {"showLUMOScreen", ""},
      {"showWebSSOPollingScreen", ""},
      {"showGDPRScreen", ""},
      {"showMainScreen", ""},
      {"showProgressScreen", ""},
      {"updateProgress", R"({"progressDescription":"ovi.installation.desc.ovd","progress":"30",)"
                         R"("minutesLeftMin":"4","minutesLeftMax":"6"})"},
      {"showInstallCompleteToast", ""},
      {"showErrorAlert", Compact(alert)},
      {"showProxyAlert", ""},
      {"showQuitConfirmation",
       R"({"showQuitConfirmationFeedback":true,"feedbackOptions":["InstallerStuck",)"
       R"("TakingTooLong","InstallDifferentApp","ChangedMind","SomethingElse","NoZelvoID",)"
       R"("CantRememberZelvoID","DontKnowAdmin","NoPermissions","NoDataCollected"]})"},
      {"showInstallComplete", ""},
      {"showLaunchingScreen", ""},
  };
  // Accepts one or more bracketed keys with optional white space after each, and nothing else. Two
  // keys in a row pass; a key followed by a bare word or number fails.
  const std::regex translated("(\u27e6[^\u27e7]+\u27e7\\s*)+");
  size_t checked = 0;
  std::string lastState;
  for (const auto& step : steps) {
    Send(step.message, step.data);
    const Json::Value state = State();
    lastState = Compact(state);
    for (const Json::Value& text : state["texts"]) {
      EXPECT_TRUE(std::regex_match(text.asString(), translated))
          << "after " << step.message << ": " << text.asString();
      ++checked;
    }
  }
  Click("#help-button");
  // The menu is opened over the last step's screen. Its texts are tested the same way but not
  // added to `checked`.
  for (const Json::Value& text : State()["texts"]) {
    EXPECT_TRUE(std::regex_match(text.asString(), translated)) << "help menu: " << text.asString();
  }
  // Guards against passing without testing anything: if the probe returned no texts, the loops
  // above would run zero times. The last state is printed to show what the page held.
  EXPECT_GT(checked, 40u) << lastState;
}

TEST_F(IndexPageTest, TheFrenchTableTranslatesThePage) {
  // Only the table differs from the other tests, so a French heading and button prove that both
  // texts are looked up in it.
  Open(Table("fr_FR"));
  Send("showWelcomeScreen", R"({"showElevationInfo":false,"showSSOInfo":false})");
  EXPECT_EQ("Installer Orvane", Query("[data-screen-name=welcome] h1")["text"].asString());
  EXPECT_EQ("Continuer", Query("#welcome-continue")["text"].asString());
}

}  // namespace

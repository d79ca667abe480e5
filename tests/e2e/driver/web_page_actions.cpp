/*
 * Turns page actions into JavaScript function bodies, runs them through RunScript and hands back
 * one word as the answer. click() and type() go through inFrontView(), which chooses the view and
 * may try a second one; expect() asks the main view alone, and signIn() a front view other than
 * the main one. "none" means that no view was fit to ask, "failed" that the script did not finish.
 */
#include "tests/e2e/driver/web_page_actions.h"

#include <utility>

namespace demo_driver {
namespace {

// The element of `selector`, if it shows, as `target`; otherwise the function answers.
constexpr char kFindTarget[] =
    "const target = document.querySelector(selector);"
    "if (!target) return 'missing';"
    "if (target.getClientRects().length === 0) return 'hidden';";

// Follows kFindTarget in the same function body, so `target` is set and has a box on the page by
// the time this runs.
constexpr char kClick[] = "target.click(); return 'clicked';";

// Setting `value` from a script fires no events, so both are sent by hand; without them the page's
// listeners would miss the new text.
constexpr char kType[] =
    "target.focus();"
    "target.value = text;"
    "target.dispatchEvent(new Event('input', {bubbles: true}));"
    "target.dispatchEvent(new Event('change', {bubbles: true}));"
    "return 'typed';";

// Fills the sign-in form of the page once per page load and sends it with its own button.
constexpr char kSignInScript[] =
    "if (window.zovDriverSignedIn) return 'missing';"
    "const password = document.querySelector('form input[type=password]');"
    "if (!password) return 'missing';"
    "const email = password.form.querySelector('input[type=email], input[name=email]');"
    "if (email) email.value = account;"
    "password.value = secret;"
    "window.zovDriverSignedIn = true;"
    "const send = password.form.querySelector('button[type=submit], input[type=submit]');"
    "if (send) send.click(); else password.form.requestSubmit();"
    "return 'submitted';";

// Returns a floating dictionary with its own copies of the strings, so the pointers need to live
// only for this call.
GVariant* Arguments(std::initializer_list<std::pair<const char*, const std::string*>> values) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  for (const auto& [name, value] : values) g_variant_dict_insert(&dict, name, "s", value->c_str());
  return g_variant_dict_end(&dict);
}

ScriptDone Answer(PageActions::Done done) {
  return [done = std::move(done)](bool ok, const std::string& text) { done(ok ? text : "failed"); };
}

}  // namespace

void WebPageActions::inFrontView(const std::string& body, GVariant* arguments, Done done) {
  const WebViews views = FindWebViews();
  const FrontView front = FindFrontView(views);
  if (front.view == nullptr) {
    // No script takes the floating reference on this path, so it is sunk and dropped here to free
    // the dictionary.
    g_variant_unref(g_variant_ref_sink(arguments));
    done("none");
    return;
  }
  if (front.view == views.main) {
    RunScript(front.view, body, arguments, false, cancellable_, Answer(std::move(done)));
    return;
  }
  // The same arguments serve the second try.
  GVariant* kept = g_variant_ref_sink(arguments);
  // The answer comes after this call has returned, so the callback holds its own copy of `body`
  // and the reference in `kept`, which it drops last.
  RunScript(front.view, body, kept, false, cancellable_,
            [this, body = body, kept, done = std::move(done)](bool ok, const std::string& text) {
              WebKitWebView* main = FindWebViews().main;
              // Only "missing" leads to the main view; "hidden" is final, since the element was
              // found. The main view is looked up again because it may have changed while the
              // first script ran.
              if (ok && text == "missing" && main != nullptr) {
                RunScript(main, body, kept, false, cancellable_, Answer(done));
              } else {
                done(ok ? text : "failed");
              }
              g_variant_unref(kept);
            });
}

void WebPageActions::click(const std::string& selector, Done done) {
  inFrontView(std::string(kFindTarget) + kClick, Arguments({{"selector", &selector}}), std::move(done));
}

void WebPageActions::type(const std::string& selector, const std::string& text, Done done) {
  inFrontView(std::string(kFindTarget) + kType, Arguments({{"selector", &selector}, {"text", &text}}), std::move(done));
}

void WebPageActions::expect(const std::string& expression, Done done) {
  WebKitWebView* main = FindWebViews().main;
  if (main == nullptr) {
    done("none");
    return;
  }
  // Runs among the page's own scripts so that the expression can read their variables. Any truthy
  // value counts: a length of 3 answers "true", 0 answers "false".
  RunScript(main, "return (" + expression + ") ? 'true' : 'false';", nullptr, true, cancellable_,
            Answer(std::move(done)));
}

void WebPageActions::signIn(const Account& account, Done done) {
  const FrontView front = FindFrontView(FindWebViews());
  // A page still loading answers "none", just as when there is no sign-in view.
  if (front.view == nullptr || front.name == "main" || webkit_web_view_is_loading(front.view)) {
    done("none");
    return;
  }
  RunScript(front.view, kSignInScript,
            Arguments({{"account", &account.email}, {"secret", &account.password}}), false,
            cancellable_, Answer(std::move(done)));
}

}  // namespace demo_driver

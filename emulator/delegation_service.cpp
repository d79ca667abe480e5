/*
 * Runs a sign-in split over two pages that share one session in the identity state. The URLs call
 * starts the session as pending and hands out both addresses; the external page settles it as
 * signed in or failed, and the internal page, reloading meanwhile, then ends it and redirects with
 * the result. An unknown or ended session gets the same 400 page from either address. Web single
 * sign-on and social sign-ins differ in where their outcome comes from and where the last redirect
 * goes.
 */
#include "emulator/delegation_service.h"

#include "emulator/page_html.h"
#include "emulator/service_paths.h"
#include "emulator/web_text.h"

namespace emulator {
namespace {

constexpr char kExternalTitle[] = "Sign in to continue in the installer";

Reply EndedDelegation() {
  return HtmlReply(400, MessagePage("Sign-in ended", "This sign-in has ended. Start again."));
}

}  // namespace

Reply DelegationService::Answer(const RecordedRequest& request, const ServerInfo& server) {
  const bool get = request.method == "GET";
  // The path is matched before the method, so a known path with a wrong method is told which
  // methods it takes, while an unknown path is a 404 whatever the method.
  if (request.path == kDelegationUrlsPath) return get ? Urls(request, server) : MethodNotAllowed("GET");
  if (request.path == kDelegationInternalPath) {
    return get ? Internal(request, server) : MethodNotAllowed("GET");
  }
  if (request.path == kDelegationExternalPath) {
    return get || request.method == "POST" ? External(request) : MethodNotAllowed("GET, POST");
  }
  return StatusReply(404);
}

Reply DelegationService::Urls(const RecordedRequest& request, const ServerInfo& server) {
  const FormFields query = QueryFields(request.target);
  const std::string clientId = Field(query, "client_id");
  // Both checks come before StartDelegation, so a refused request leaves no session behind.
  if (!state_->IsClient(clientId)) return OAuthError(400, "invalid_client");
  const std::string redirect = Field(query, "redirect_uri");
  if (!state_->IsInterceptAddress(redirect)) {
    return OAuthError(400, "invalid_request", "redirect_uri is not an allowed address");
  }
  const std::string session = state_->StartDelegation(
      {.kind = DelegationKind::kWebSso, .clientId = clientId, .redirectUri = redirect});
  Json::Value answer(Json::objectValue);
  answer["internal_url"] = server.baseUrl + kDelegationInternalPath + "?session=" + session;
  answer["external_url"] = server.baseUrl + kDelegationExternalPath + "?session=" + session;
  return JsonReply(200, answer);
}

Reply DelegationService::Internal(const RecordedRequest& request, const ServerInfo& server) {
  const std::string id = Field(QueryFields(request.target), "session");
  const std::optional<DelegationSession> session = state_->FindDelegation(id);
  if (!session) return EndedDelegation();
  if (session->state == DelegationState::kPending) {
    // The last argument is the reload interval in seconds. Waiting changes nothing in the session,
    // so the page may be fetched any number of times while it is pending.
    return HtmlReply(200, HtmlPage("Waiting for your browser",
                                   "<p>Sign in in the browser window that has opened. This page "
                                   "goes on by itself once you have.</p>\n",
                                   1));
  }
  // Ending the session before redirecting makes its result single-use: a reload that finds it
  // settled but fails to end it gets the ended page, not a second code. The fields read below come
  // from the local `session`, not from the state.
  if (!state_->EndDelegation(id)) return EndedDelegation();
  const bool signedIn = session->state == DelegationState::kSignedIn;
  const std::string& intercept = state_->config().interceptUrl;
  if (session->kind == DelegationKind::kSocial) {
    if (!signedIn) {
      // The sign-in that started this delegation ends with it, so the redirect carries no address
      // to finish it at.
      state_->EndSignIn(session->signInSession);
      return Redirect(intercept + "/delegation_error");
    }
    // The finish address has a query of its own, so it is encoded whole to travel as the single
    // value of internal_url.
    return Redirect(intercept + "/delegation_end?internal_url=" +
                    PercentEncode(server.baseUrl + kAuthorizeFinishPath + "?session=" +
                                  session->signInSession));
  }
  // The redirect address was checked to be the intercept address when the session began.
  if (!signedIn) return Redirect(session->redirectUri + "?error=" + PercentEncode(session->error));
  return Redirect(session->redirectUri + "?code=" + state_->IssueCode(session->clientId, ""));
}

Reply DelegationService::External(const RecordedRequest& request) {
  const bool post = request.method == "POST";
  // A GET carries the session in its query and a POST in its form body; from here on both are read
  // from the same fields.
  const FormFields fields = post ? ParseForm(request.body) : QueryFields(request.target);
  const std::string id = Field(fields, "session");
  const std::optional<DelegationSession> session = state_->FindDelegation(id);
  // Only a pending session is accepted, so sending the form again after a successful sign-in gets
  // the 400 page and cannot change the outcome.
  if (!session || session->state != DelegationState::kPending) return EndedDelegation();
  // The action has no query, so the hidden field is what carries the session to the POST.
  SignInForm form{.title = kExternalTitle,
                  .action = kDelegationExternalPath,
                  .hidden = {{"session", id}},
                  .email = state_->config().account.email};
  if (!post) return HtmlReply(200, SignInPage(form));
  // Wrong credentials leave the session pending and show the form again with the address that was
  // typed, so the user can retry. They return before the scripted outcome is asked for.
  if (!state_->CheckCredentials(Field(fields, "email"), Field(fields, "password"))) {
    form.email = Field(fields, "email");
    form.error = "The e-mail address or password is not right.";
    return HtmlReply(200, SignInPage(form));
  }
  bool fails = session->failsAtSignIn;
  std::string error;
  // A web single sign-on is a sign-in of its own, with its own scripted outcome; a social
  // sign-in only finishes the sign-in that started it.
  if (session->kind == DelegationKind::kWebSso) {
    const ScriptedSignIn outcome = state_->NextSignInOutcome();
    // Only kError fails here; every other scripted outcome counts as signed in.
    fails = outcome.outcome == SignInOutcome::kError;
    error = outcome.error;
  }
  // The result is checked because the session may have changed since it was looked up; without
  // that, the page could announce an outcome that was not recorded.
  if (!state_->SettleDelegation(id, fails ? DelegationState::kFailed : DelegationState::kSignedIn,
                                error)) {
    return EndedDelegation();
  }
  if (fails) {
    return HtmlReply(200, MessagePage("Sign-in failed", "Go back to the installer to try again."));
  }
  return HtmlReply(200, MessagePage("You are signed in",
                                    "You can close this window and go back to the installer."));
}

}  // namespace emulator

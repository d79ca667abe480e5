/*
 * Serves the pages and redirects of a browser sign-in and keeps no state of its own: sessions,
 * credentials, scripted outcomes and issued tokens are held by the shared IdentityState. The GET
 * of the authorize address opens a session, whose id then travels in a hidden form field or a
 * query parameter. Each later step looks the session up again and answers with a 400 page when it
 * is gone. Steps that hand out a token or code here meet in Complete, which ends the session
 * before it issues anything.
 */
#include "emulator/signin_pages.h"

#include "emulator/page_html.h"
#include "emulator/service_paths.h"
#include "emulator/web_text.h"

namespace emulator {
namespace {

constexpr char kSignInTitle[] = "Sign in to Zelvo";
constexpr char kOrganizationTitle[] = "Sign in with your organisation";
constexpr char kWrongCredentials[] = "The e-mail address or password is not right.";

Reply ExpiredSignIn() {
  return HtmlReply(400, MessagePage("Sign-in expired", "This sign-in has ended. Start again."));
}

}  // namespace

Reply SignInPages::Answer(const RecordedRequest& request, const ServerInfo& server) {
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  if (request.path == kAuthorizePath) {
    if (get) return ShowSignIn(request);
    return post ? SignIn(request, server) : MethodNotAllowed("GET, POST");
  }
  if (request.path == kAuthorizeFinishPath) return get ? Finish(request) : MethodNotAllowed("GET");
  if (request.path == kOrganizationSignInPath) {
    return get || post ? OrganizationSignIn(request) : MethodNotAllowed("GET, POST");
  }
  return StatusReply(404);
}

Reply SignInPages::ShowSignIn(const RecordedRequest& request) {
  const FormFields query = QueryFields(request.target);
  const std::string clientId = Field(query, "client_id");
  // Client and return address are settled before the first redirect: failing either gives a page
  // here, while later errors in the request may travel to the accepted address.
  if (!state_->IsClient(clientId)) {
    return HtmlReply(400, MessagePage("Sign-in failed", "The client is not known: " + clientId));
  }
  // A token goes only to the installer's own intercept address, never to one the request names.
  std::string redirect = Field(query, "redirect_uri");
  if (!redirect.empty() && !state_->IsInterceptAddress(redirect)) {
    return HtmlReply(400, MessagePage("Sign-in failed",
                                      "The address to return to is not allowed: " + redirect));
  }
  // The slash goes in here because queries are appended with a bare "?": a missing device id then
  // ends at intercept + "/?error=invalid_request".
  if (redirect.empty()) redirect = state_->config().interceptUrl + "/";
  std::string responseType = Field(query, "response_type");
  if (responseType.empty()) responseType = "device";
  if (responseType != "device" && responseType != "code") {
    return Redirect(redirect + "?error=unsupported_response_type");
  }
  const std::string deviceId = Field(query, "device_id");
  // A code sign-in passes without a device id, so the session's deviceId can be empty when
  // Complete issues the code.
  if (responseType == "device" && deviceId.empty()) return Redirect(redirect + "?error=invalid_request");
  // The checked values are stored with the session, so the form carries the session id alone and
  // cannot alter the redirect afterwards.
  const std::string session = state_->StartSignIn({clientId, deviceId, responseType, redirect});
  return HtmlReply(200, SignInPage({.title = kSignInTitle,
                                    .action = kAuthorizePath,
                                    .hidden = {{"session", session}},
                                    .email = state_->config().account.email}));
}

Reply SignInPages::SignIn(const RecordedRequest& request, const ServerInfo& server) {
  const FormFields form = ParseForm(request.body);
  const std::string sessionId = Field(form, "session");
  const std::optional<SignInSession> session = state_->FindSignIn(sessionId);
  if (!session) return ExpiredSignIn();
  // A wrong password keeps the session open and shows the form again with the same id. It returns
  // before NextSignInOutcome, so a failed try uses up no scripted outcome.
  if (!state_->CheckCredentials(Field(form, "email"), Field(form, "password"))) {
    return HtmlReply(200, SignInPage({.title = kSignInTitle,
                                      .action = kAuthorizePath,
                                      .hidden = {{"session", sessionId}},
                                      .email = Field(form, "email"),
                                      .error = kWrongCredentials}));
  }
  const std::string& intercept = state_->config().interceptUrl;
  const ScriptedSignIn outcome = state_->NextSignInOutcome();
  switch (outcome.outcome) {
    case SignInOutcome::kDeviceToken:
      return Complete(sessionId, *session, session->redirectUri);
    case SignInOutcome::kError:
      state_->EndSignIn(sessionId);
      return Redirect(session->redirectUri + "?error=" + PercentEncode(outcome.error));
    case SignInOutcome::kType3:
      // The session stays open for the organisation page to look up. Encoding keeps that page's
      // own "?session=" inside the single redirect_uri value.
      return Redirect(intercept + "/type3?redirect_uri=" +
                      PercentEncode(server.baseUrl + kOrganizationSignInPath + "?session=" +
                                    sessionId));
    case SignInOutcome::kSocial:
    case SignInOutcome::kSocialError: {
      // In the two addresses below, "session" carries the delegation's id, not the sign-in's. The
      // delegation holds the sign-in id, and that session stays open.
      const std::string delegation = state_->StartDelegation(
          {.kind = DelegationKind::kSocial,
           .clientId = session->clientId,
           .signInSession = sessionId,
           .failsAtSignIn = outcome.outcome == SignInOutcome::kSocialError});
      const std::string query = "?session=" + delegation;
      return Redirect(intercept + "/delegation_start?internal_url=" +
                      PercentEncode(server.baseUrl + kDelegationInternalPath + query) +
                      "&external_url=" +
                      PercentEncode(server.baseUrl + kDelegationExternalPath + query));
    }
  }
  return ExpiredSignIn();
}

Reply SignInPages::Finish(const RecordedRequest& request) {
  const std::string sessionId = Field(QueryFields(request.target), "session");
  const std::optional<SignInSession> session = state_->FindSignIn(sessionId);
  // A session that exists but is not yet signed in is answered like a missing one, so this address
  // cannot skip the password.
  if (!session || !session->signedIn) return ExpiredSignIn();
  return Complete(sessionId, *session, session->redirectUri);
}

Reply SignInPages::OrganizationSignIn(const RecordedRequest& request) {
  const bool post = request.method == "POST";
  const FormFields fields = post ? ParseForm(request.body) : QueryFields(request.target);
  const std::string sessionId = Field(fields, "session");
  const std::optional<SignInSession> session = state_->FindSignIn(sessionId);
  if (!session) return ExpiredSignIn();
  SignInForm form{.title = kOrganizationTitle,
                  .action = kOrganizationSignInPath,
                  .hidden = {{"session", sessionId}},
                  .email = state_->config().account.email};
  if (!post) return HtmlReply(200, SignInPage(form));
  if (!state_->CheckCredentials(Field(fields, "email"), Field(fields, "password"))) {
    form.email = Field(fields, "email");
    form.error = kWrongCredentials;
    return HtmlReply(200, SignInPage(form));
  }
  // The organisation's page always ends at the intercept address and its "/".
  return Complete(sessionId, *session, state_->config().interceptUrl + "/");
}

Reply SignInPages::Complete(const std::string& sessionId, const SignInSession& session,
                            const std::string& redirect) {
  // Ending comes first, so a request whose session can no longer be ended is issued nothing. The
  // fields of `session` stay readable because callers pass the copy in their own optional.
  if (!state_->EndSignIn(sessionId)) return ExpiredSignIn();
  // Mind the argument order: IssueCode takes the client first, IssueDeviceToken the device first.
  if (session.responseType == "code") {
    return Redirect(redirect + "?code=" + state_->IssueCode(session.clientId, session.deviceId));
  }
  return Redirect(redirect + "?device_token=" +
                  state_->IssueDeviceToken(session.deviceId, session.clientId));
}

}  // namespace emulator

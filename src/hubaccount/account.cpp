/*
 * Signs a user in to the hub with a mailed code and makes the later requests that need the
 * resulting session. Requests go through Call, which turns any status outside 2xx into an
 * ApiError; those that need a session mostly go through Authed, which loads the stored token first
 * and forgets it when the hub no longer accepts it. The stored record is loaded and saved under
 * mu_, but the lock is not held while a request is on the network. Buffers here that held a
 * session or a code are wiped after use.
 */
#include <fmt/format.h>

#include <functional>
#include <memory>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/trim_space.h"
#include "hubaccount/http_post.h"
#include "hubaccount/hubaccount.h"
#include "hubaccount/url_text.h"

namespace tavry::hubaccount {
namespace {

using base::jsonfields::Json;

constexpr int64_t kDefaultResendAfter = 30;

// Zero stands for an error that is no answer from the hub, such as a failed connection, so
// comparing with 401 is false for it.
int StatusOf(const base::Error& err) {
  const ApiError* api = base::As<ApiError>(err);
  return api != nullptr ? api->status() : 0;
}

// An answer record of a 2xx: an empty body decodes to an empty object.
base::Result<Json> DecodeAnswer(const std::string& body) {
  if (body.empty()) return Json::object();
  return base::jsonfields::Parse(body);
}

// The hub's error answer; anything that does not decode leaves its field empty or zero.
base::Error Refusal(long status, const std::string& body) {
  // A 429 with {"error":"slow down","retryAfter":42} gives an ApiError of 429, "slow down" and 42;
  // a body that is not JSON still gives the status, with no message and a wait of 0.
  std::string msg;
  int64_t retry_after = 0;
  if (auto o = base::jsonfields::Parse(body); o.ok()) {
    if (auto m = base::jsonfields::ReadString(*o, "error"); m.ok()) msg = std::move(*m);
    if (auto r = base::jsonfields::ReadInt(*o, "retryAfter"); r.ok()) retry_after = *r;
  }
  return base::Error::FromNode(
      std::make_shared<ApiError>(static_cast<int>(status), std::move(msg), retry_after));
}

std::string Body(const std::function<void(base::JsonWriter&)>& fields) {
  base::JsonWriter w;
  w.BeginObject();
  fields(w);
  w.EndObject();
  return w.Finish().value();  // texts only: nothing that could fail
}

}  // namespace

// The paths given to Call start with a slash, so the hub's own trailing slashes are dropped to
// keep the joined URL free of double ones.
Account::Account(std::string dir, std::string_view hub)
    : dir_(std::move(dir)), hub_(WithoutTrailingSlashes(hub)) {}

base::Result<std::string> Account::Session() {
  base::MutexLock lock(mu_);
  Stored s = Load();
  if (s.session.empty()) return ErrNotSignedIn;
  return std::move(s.session);
}

base::Result<std::string> Account::Call(const base::Context& ctx, std::string_view path,
                                        std::string_view token, const std::string* body, bool get) {
  TAVRY_RETURN_IF_ERROR(CheckHubURL(hub_));
  const std::string url = hub_ + std::string(path);
  auto answer = get ? Get(ctx, url, token) : Post(ctx, url, token, body);
  if (!answer.ok()) return base::Error::Wrap(fmt::format("reaching {}: ", hub_), answer.error());
  // Redirects are not followed by the transfer, so a 302 ends here as a refusal too.
  if (answer->status < 200 || answer->status > 299) return Refusal(answer->status, answer->body);
  return std::move(answer->body);
}

// Sends a request with the stored session. A 401 means the hub has dropped that session, so the
// local copy goes as well and the caller sees the same error as one who never signed in; other
// failures keep the session for another try.
base::Result<std::string> Account::Authed(const base::Context& ctx, std::string_view path,
                                          const std::string* body, bool get) {
  TAVRY_ASSIGN_OR_RETURN(std::string token, Session());
  auto answer = Call(ctx, path, token, body, get);
  base::Wipe(token.data(), token.size());
  if (!answer.ok() && StatusOf(answer.error()) == 401) {
    Forget();
    return ErrNotSignedIn;
  }
  return answer;
}

base::Result<CodeSent> Account::SendCode(const base::Context& ctx, std::string_view email,
                                         std::string_view locale, std::string_view resend) {
  std::string body = Body([&](base::JsonWriter& w) {
    w.Field("email", email).FieldUnlessEmpty("locale", locale).FieldUnlessEmpty("resend", resend);
  });
  auto answer = Call(ctx, "/v1/account/code", "", &body);
  if (!answer.ok()) {
    const ApiError* api = base::As<ApiError>(answer.error());
    // A 429 that names a wait of 42 becomes a TooSoonError of 42 seconds; without a positive wait
    // there is nothing to count down, and the plain ApiError is returned.
    if (api != nullptr && api->status() == 429 && api->retry_after() > 0) {
      return base::Error::FromNode(std::make_shared<TooSoonError>(api->retry_after()));
    }
    return answer.error();
  }
  TAVRY_ASSIGN_OR_RETURN(Json o, DecodeAnswer(*answer));
  CodeSent sent;
  TAVRY_ASSIGN_OR_RETURN(sent.challenge, base::jsonfields::ReadString(o, "challenge"));
  TAVRY_ASSIGN_OR_RETURN(sent.resend_after, base::jsonfields::ReadInt(o, "resendAfter"));
  // A caller can count on a positive wait: 0 or -5 from the hub becomes 30.
  if (sent.resend_after <= 0) sent.resend_after = kDefaultResendAfter;
  return sent;
}

base::Result<std::string> Account::SignIn(const base::Context& ctx, std::string_view challenge,
                                          std::string_view code, std::string_view locale,
                                          std::string_view label) {
  std::string body = Body([&](base::JsonWriter& w) {
    w.Field("challenge", challenge).Field("code", base::TrimSpace(code));
    w.FieldUnlessEmpty("locale", locale).FieldUnlessEmpty("label", label);
  });
  // Uses Call and not Authed, because no session is sent yet: a 401 here speaks of the code, and
  // must not forget a session stored earlier.
  auto answer = Call(ctx, "/v1/account/verify", "", &body);
  base::Wipe(body.data(), body.size());
  if (!answer.ok()) {
    if (StatusOf(answer.error()) == 401) return ErrBadCode;
    return answer.error();
  }
  auto o = DecodeAnswer(*answer);
  base::Wipe(answer->data(), answer->size());
  if (!o.ok()) return o.error();
  Stored s;
  s.hub = hub_;
  auto session = base::jsonfields::ReadString(*o, "session");
  auto email = base::jsonfields::ReadString(*o, "email");
  // Wiped before either result is checked, so an answer with a session but no email does not leave
  // the session behind in the parsed JSON.
  base::jsonfields::WipeStrings(*o);
  if (!session.ok()) return session.error();
  if (!email.ok()) return email.error();
  s.session = std::move(*session);
  s.email = std::move(*email);
  base::MutexLock lock(mu_);
  auto saved = Save(s);
  // The result of Save is kept first, so the session is wiped whether or not saving worked.
  base::Wipe(s.session.data(), s.session.size());
  if (!saved.ok()) return saved.error();
  return s.email;
}

std::string Account::Email() {
  base::MutexLock lock(mu_);
  return Load().email;
}

base::Result<std::string> Account::Weblink(const base::Context& ctx, std::string_view next) {
  std::string body = Body([&](base::JsonWriter& w) { w.FieldUnlessEmpty("next", next); });
  TAVRY_ASSIGN_OR_RETURN(std::string answer, Authed(ctx, "/v1/account/weblink", &body));
  TAVRY_ASSIGN_OR_RETURN(Json o, DecodeAnswer(answer));
  return base::jsonfields::ReadString(o, "url");
}

base::Result<std::string> Account::Me(const base::Context& ctx) {
  TAVRY_ASSIGN_OR_RETURN(std::string answer, Authed(ctx, "/v1/account/me", nullptr, true));
  TAVRY_ASSIGN_OR_RETURN(Json o, DecodeAnswer(answer));
  return base::jsonfields::ReadString(o, "email");
}

base::Result<void> Account::Delete(const base::Context& ctx) {
  // A failure returns here with the account still signed in locally, except for a 401, where
  // Authed has already forgotten the session.
  TAVRY_RETURN_IF_ERROR(Authed(ctx, "/v1/account/delete", nullptr));
  Forget();
  return base::Ok();
}

base::Result<void> Account::SignOut(const base::Context& ctx) {
  auto token = Session();
  if (!token.ok()) return base::Ok();
  auto answer = Call(ctx, "/v1/account/signout", *token, nullptr);
  base::Wipe(token->data(), token->size());
  // The local session goes whatever the hub answered, so signing out works offline; the caller
  // still gets the error. A 401 counts as success, since the hub's session is already gone.
  Forget();
  if (!answer.ok() && StatusOf(answer.error()) != 401) return answer.error();
  return base::Ok();
}

}  // namespace tavry::hubaccount

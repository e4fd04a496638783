// The client of the account hub: sign-in by a code sent by e-mail, a one-time web link, sign-out
// and account deletion. The session lives in "hub-account.json" in the identity folder, so the
// person stays signed in across restarts; its token is sealed under the at-rest key (atrest) in
// every protection mode but "none".
//
//   hubaccount::Account account(identity_dir, hubaccount::Hub(kDefaultHub));
//   TAVRY_ASSIGN_OR_RETURN(auto code, account.SendCode(ctx, "a@example.org", "en", ""));
//   TAVRY_ASSIGN_OR_RETURN(std::string email, account.SignIn(ctx, code.challenge, typed, "en",
//   ""));
//
// Only https hub addresses are used; plain http only for a loopback host (a hub run for tests).
// Every request has a 30-second limit and stops early when the caller's context is done.
//
// Thread safety: an Account may be used from several threads; one lock serialises every read,
// write and removal of the session file, and requests run outside it (of a sign-out and a token
// call running at once, the later removal or write wins).
#ifndef TAVRY_HUBACCOUNT_HUBACCOUNT_H_
#define TAVRY_HUBACCOUNT_HUBACCOUNT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"

namespace tavry::hubaccount {

inline const base::Error ErrNotSignedIn = base::Error::New("not signed in to a Tavry account");
inline const base::Error ErrBadCode = base::Error::New("that code is wrong or has expired");

// The hub refused a call: "the hub answered <status>: <message>".
class ApiError : public base::ErrorNode {
 public:
  ApiError(int status, std::string msg, int64_t retry_after);
  int status() const { return status_; }
  const std::string& msg() const { return msg_; }
  int64_t retry_after() const { return retry_after_; }

 private:
  int status_;
  std::string msg_;
  int64_t retry_after_;
};

// A code was asked for too soon after the last: "a code was sent moments ago; ask again in <Wait>
// seconds".
class TooSoonError : public base::ErrorNode {
 public:
  explicit TooSoonError(int64_t wait);
  int64_t Wait() const { return wait_; }

 private:
  int64_t wait_;
};

// The hub's base URL: "TAVRY_HUB_URL" from the environment when it is not blank, else
// `default_url`; white space around it and trailing "/" removed. Empty: no hub is configured.
std::string Hub(std::string_view default_url);

// Success for an https URL, or an http URL whose host is loopback (localhost, 127.0.0.0/8, ::1);
// otherwise "the hub address <url> is not https" (also for an empty or unparsable URL).
base::Result<void> CheckHubURL(std::string_view url);

struct CodeSent {
  std::string challenge;
  int64_t resend_after = 0;  // seconds before a new code may be asked
};

class Account {
 public:
  // `dir` holds "hub-account.json" (the identity folder); `hub` loses its trailing "/".
  Account(std::string dir, std::string_view hub);
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  const std::string& HubURL() const { return hub_; }

  // Asks the hub to e-mail a code. `locale` and `resend` are sent only when not empty. A 429 with
  // a positive retry time is a TooSoonError; a missing or non-positive "resendAfter" reads as 30.
  base::Result<CodeSent> SendCode(const base::Context& ctx, std::string_view email,
                                  std::string_view locale, std::string_view resend);
  // Trades the typed code (white space around it removed) for a session, stores it and answers
  // the account's address. ErrBadCode when the hub answers 401; atrest::ErrNoKey when the device
  // is protected and locked, so the token cannot be sealed.
  base::Result<std::string> SignIn(const base::Context& ctx, std::string_view challenge,
                                   std::string_view code, std::string_view locale,
                                   std::string_view label);
  // The stored address; empty when signed out (or when the token is sealed and the device locked).
  std::string Email();
  // A one-time link that signs the browser in; `next` is sent only when not empty.
  base::Result<std::string> Weblink(const base::Context& ctx, std::string_view next);
  // The account's address as the hub answers it now; ErrNotSignedIn without a session, or when
  // the hub refuses it (the session is then forgotten).
  base::Result<std::string> Me(const base::Context& ctx);
  // Deletes the account; the session is kept when the hub refuses.
  base::Result<void> Delete(const base::Context& ctx);
  // Ends the session at the hub and forgets it here whatever the hub answers; a 401 is success.
  base::Result<void> SignOut(const base::Context& ctx);

 private:
  struct Stored {
    std::string hub;
    std::string session;
    std::string email;
  };
  std::string Path() const;
  Stored Load() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Result<void> Save(const Stored& s) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void Forget();
  base::Result<std::string> Session();
  // A POST of `body`, or a GET when `get`.
  base::Result<std::string> Call(const base::Context& ctx, std::string_view path,
                                 std::string_view token, const std::string* body, bool get = false);
  base::Result<std::string> Authed(const base::Context& ctx, std::string_view path,
                                   const std::string* body, bool get = false);

  const std::string dir_;
  const std::string hub_;
  base::Mutex mu_;  // guards the session file
};

}  // namespace tavry::hubaccount

#endif  // TAVRY_HUBACCOUNT_HUBACCOUNT_H_

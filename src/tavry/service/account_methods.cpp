// Signing in to the account hub by a code sent by e-mail, the account's state, signing out,
// deleting the account and a signed-in link to the hub's pages. One hub client serves the process;
// the session itself lives in the client's file in the identity folder.
#include "tavry/service/account_methods.h"

#include <mutex>

#include "hubaccount/hubaccount.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/identity.h"
#include "tavry/config/settings.h"
#include "tavry/service/method_table.h"

namespace tavry {

namespace {

using appshell::Json;

// Holds either the account or the error that kept it from being made. Once in the slot it is
// const, so calls can read it without the lock.
struct HubHandle {
  std::shared_ptr<hubaccount::Account> account;
  std::optional<base::Error> error;
};

// Guards the slot, not the handle in it.
std::mutex hub_mu;
std::shared_ptr<const HubHandle>& HubSlot() {
  // Allocated once and never freed, so that no destructor runs at exit while another thread may
  // still be in a call.
  static auto* slot = new std::shared_ptr<const HubHandle>();
  return *slot;
}

// Made on the first account call and kept, error and all, for the life of the process.
std::shared_ptr<const HubHandle> Hub(VaultService& svc) {
  // Held while the client is made, so that a second first call waits and then finds the slot
  // filled.
  std::lock_guard<std::mutex> lock(hub_mu);
  std::shared_ptr<const HubHandle>& slot = HubSlot();
  // A handle with an error is returned too: a failed start is not tried again, even if its cause
  // has gone.
  if (slot != nullptr) return slot;
  auto made = std::make_shared<HubHandle>();
  auto dir = svc.identity().IdentityDir();
  const std::string hub = hubaccount::Hub(kDefaultHub);
  // Checked first, so the identity folder's error is the one kept when there is no hub either.
  if (!dir.ok()) {
    made->error = dir.error();
  } else if (hub.empty()) {
    made->error = base::Error::New("this build names no Tavry account hub (set TAVRY_HUB_URL)");
  } else {
    made->account = std::make_shared<hubaccount::Account>(*dir, hub);
  }
  slot = std::move(made);
  return slot;
}

// Turns the kept error into the call's own failure. AccountState goes to Hub directly instead,
// because it reports that error as a field.
base::Result<std::shared_ptr<hubaccount::Account>> Client(const MethodCall& m) {
  std::shared_ptr<const HubHandle> h = Hub(m.svc);
  if (h->error) return *h->error;
  return h->account;
}

// Answers with a state in every case; failures go into its "error" field.
base::Result<Json> AccountState(const MethodCall& m) {
  Json state = {{"signedIn", false}, {"email", ""}, {"hub", ""}, {"error", ""}};
  std::shared_ptr<const HubHandle> h = Hub(m.svc);
  if (h->error) {
    state["error"] = h->error->Text();
    return state;
  }
  state["hub"] = h->account->HubURL();
  const std::string stored = h->account->Email();
  // No stored address means signed out, and the hub is not asked.
  if (stored.empty()) return state;
  base::Context ctx;
  auto me = h->account->Me(ctx);
  // The hub's refusal of the session is a plain signed-out state with no error text. Other
  // failures, such as a hub that is down, fall through and leave the person signed in.
  if (!me.ok() && base::Is(me.error(), hubaccount::ErrNotSignedIn)) return state;
  state["signedIn"] = true;
  // The hub's address wins over the stored one, which stands in when the hub cannot be asked; the
  // error is then given beside it.
  state["email"] = me.ok() ? *me : stored;
  if (!me.ok()) state["error"] = me.error().Text();
  return state;
}

base::Result<Json> SiteURL(const MethodCall&) { return Json(SiteUrl()); }

base::Result<Json> IsPhone(const MethodCall&) { return Json(false); }

// Takes the address and the resend text. The challenge it returns is what AccountSignIn expects as
// its first argument, with the code as the second.
base::Result<Json> AccountSendCode(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto account, Client(m));
  TAVRY_ASSIGN_OR_RETURN(std::string email, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string resend, TextArg(m.args, 1));
  base::Context ctx;
  TAVRY_ASSIGN_OR_RETURN(hubaccount::CodeSent sent,
                         account->SendCode(ctx, email, m.svc.LanguageCode(), resend));
  return Json{{"challenge", sent.challenge}, {"resendAfter", sent.resend_after}};
}

base::Result<Json> AccountSignIn(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto account, Client(m));
  TAVRY_ASSIGN_OR_RETURN(std::string challenge, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string code, TextArg(m.args, 1));
  base::Context ctx;
  TAVRY_ASSIGN_OR_RETURN(
      std::string email,
      account->SignIn(ctx, challenge, code, m.svc.LanguageCode(), DeviceLabel().label));
  return Json(std::move(email));
}

base::Result<Json> AccountSignOut(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto account, Client(m));
  base::Context ctx;
  TAVRY_RETURN_IF_ERROR(account->SignOut(ctx));
  return Json();
}

base::Result<Json> AccountDelete(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto account, Client(m));
  base::Context ctx;
  TAVRY_RETURN_IF_ERROR(account->Delete(ctx));
  return Json();
}

// The argument is handed to the hub client, which answers with the link to open.
base::Result<Json> AccountWebLink(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto account, Client(m));
  TAVRY_ASSIGN_OR_RETURN(std::string next, TextArg(m.args, 0));
  base::Context ctx;
  TAVRY_ASSIGN_OR_RETURN(std::string url, account->Weblink(ctx, next));
  return Json(std::move(url));
}

constexpr MethodEntry kAccountMethods[] = {
    {"AccountState", AccountState, {}},
    {"SiteURL", SiteURL, {}},
    {"IsPhone", IsPhone, {}},
    {"AccountSendCode", AccountSendCode, {}},
    {"AccountSignIn", AccountSignIn, {}},
    {"AccountSignOut", AccountSignOut, {}},
    {"AccountDelete", AccountDelete, {}},
    {"AccountWebLink", AccountWebLink, {}},
};

}  // namespace

// The next account call makes a new client and reads the settings afresh. A call still running
// keeps the old handle alive through its own shared_ptr.
void ForgetHubAccountForTesting() {
  std::lock_guard<std::mutex> lock(hub_mu);
  HubSlot().reset();
}

std::span<const MethodEntry> AccountMethods() { return kAccountMethods; }

}  // namespace tavry

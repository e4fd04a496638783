// The platform key store on Linux: the desktop's Secret Service, reached over the D-Bus session
// bus. Items are kept in the login collection, each found by the attribute "tavry-app" equal to the
// item name, with the secret sent in a "plain" session.
//
//   TAVRY_ASSIGN_OR_RETURN(auto store, atrest::OpenSecretService());
//   TAVRY_RETURN_IF_ERROR(store->Put("device", secret));
//
// This is our own small GDBus client, not libsecret: libsecret does not make these calls. It
// negotiates its own session, searches every collection, unlocks collections and runs the
// service's prompts, where this store makes exactly NameHasOwner, OpenSession, SearchItems,
// GetSecret, CreateItem and Delete, never starts the service on demand and never runs a prompt.
//
// Every call has a deadline (SecretServiceOptions::call_timeout_ms); no call waits for ever. A
// locked collection or a change that the service wants confirmed through a prompt fails at once
// with ErrKeyringLocked, and the prompt is left unrun. Errors of the bus and of the service are
// returned with their own text; they never hold a secret.
//
// Thread safety: a store is not changed after opening; several threads may use it at once, each
// call being one D-Bus call on the process's shared session-bus connection.
#ifndef TAVRY_ATREST_SECRET_SERVICE_H_
#define TAVRY_ATREST_SECRET_SERVICE_H_

#include <memory>

#include "atrest/atrest.h"
#include "base/error.h"
#include "base/result.h"

namespace tavry::atrest {

inline const base::Error ErrKeyringLocked =
    base::Error::New("atrest: the keyring is locked; unlock it and try again");

struct SecretServiceOptions {
  int call_timeout_ms = 10000;  // the deadline of each D-Bus call
};

// Opens a store on the session bus. Fails with an error wrapping ErrNoKeystore when there is no
// session bus ("...: no session bus: <cause>"), with ErrNoKeystore itself when nothing owns
// "org.freedesktop.secrets", and wrapping it when the service refuses a session ("...: opening a
// session: <cause>").
base::Result<std::shared_ptr<Keystore>> OpenSecretService(SecretServiceOptions options = {});

}  // namespace tavry::atrest

#endif  // TAVRY_ATREST_SECRET_SERVICE_H_

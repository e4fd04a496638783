// Which founders this device trusts in the vault's scopes. A membership document names its
// founder, every certificate chains back to that key, and this device pins per scope the founder
// it first had reason to trust (membership/vault/founder_pins.h; the membership adoption pins the
// founders of documents whose genesis verifies). Here: whether a document's genesis verifies,
// the founder to hand to a newcomer, and the vault check's audit "founder-mismatch".
//
//   TAVRY_ASSIGN_OR_RETURN(auto founder, FounderToHandOn(vault, my_id_hex, scope));
//   AuditFounders(vault, report);
//
// Thread safety: any task of the vault; pins are written under their own lock.
#ifndef TAVRY_IDENTITY_FOUNDER_TRUST_H_
#define TAVRY_IDENTITY_FOUNDER_TRUST_H_

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "notedoc/manifest/values.h"
#include "reconcile/coordinator/vault_check.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::identity {

inline constexpr char kFounderMismatch[] = "founder-mismatch";

// Whether the document names a 32-byte founder whose own member record carries that key and a
// certificate that verifies under it for `scope`; no share-link fallback.
bool GenesisVerifies(const crdt::Reader& doc, const vsync::ScopeID& scope);

// GenesisVerifies remembered per scope for the document's heads, so that a walk over thousands
// of unchanged documents verifies no signature again. Thread safety: any thread.
class GenesisCache {
 public:
  bool Verifies(const crdt::Doc& doc, const vsync::ScopeID& scope);

 private:
  base::Mutex mu_;
  std::map<vsync::ScopeID, std::pair<std::string, bool>> known_ ABSL_GUARDED_BY(mu_);
};

// The founder pinned for `scope` in the open vault; nothing without pins or a pin.
std::optional<notedoc::ByteString> FounderPin(reconcile::Coordinator& vault,
                                              const vsync::ScopeID& scope);

// The founder key to hand to a newcomer for `scope`, vouched for by `member` (this person's user
// id there, hexadecimal): only when the document's genesis verifies, agrees with the pin and
// `member`'s chain is valid. Errors: the store's; "this device cannot vouch for this vault's
// founder yet — its membership has not fully arrived; let it sync, then try again"; "this
// vault's manifest names founder %x and this device was joined under %x: %w".
base::Result<notedoc::ByteString> FounderToHandOn(reconcile::Coordinator& vault,
                                                  const std::string& member,
                                                  const vsync::ScopeID& scope);

// FounderToHandOn from the scope's document and its pin.
base::Result<notedoc::ByteString> FounderToHandOnFrom(const crdt::Reader& doc,
                                                      const vsync::ScopeID& scope,
                                                      const std::optional<notedoc::ByteString>& pin,
                                                      const std::string& member);

// One "founder-mismatch" finding per founder claim of the home or a held scope's document that
// differs from the scope's pin (repairable only for the home, on a vault with a node), and per
// founder a document records for a pinned child that differs from the child's pin. Each is
// logged too.
void AuditFounders(reconcile::Coordinator& vault, reconcile::VaultReport& report);

// The audit of one pinned scope's document.
struct Audited {
  bool home = false;  // the vault's home scope
  vsync::ScopeID scope{};
  std::string note;  // the document's id, 32 hex digits
  notedoc::ByteString pin;
  bool has_node = false;  // the vault syncs with a relay node
  std::function<std::optional<notedoc::ByteString>(const vsync::ScopeID&)> pin_of;  // children
};
void AuditDocument(const crdt::Reader& doc, const Audited& a, reconcile::VaultReport& report);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_FOUNDER_TRUST_H_

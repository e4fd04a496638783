// What an organisation vault admits of its organisation, kept in the vault setting "realmAccess"
// so that the devices of every owner and admin who look after the vault share it: the
// organisation groups admitted and at which role, the invitations sent to the organisation's
// people, and the latest organisation grant applied per person.
//
//   RealmAccess now = RealmAccessNow(vault);
//   TAVRY_RETURN_IF_ERROR(EditRealmAccess(vault, [](RealmAccess& a) { a.groups.erase(id); return
//   true; }));
//
// Any writer of the vault's settings can write the setting, so the value is followed only when
// the change that wrote it was signed by an owner or admin of the vault (maintainers rank above
// admins and count too); otherwise it reads as empty. No group is admitted above the signer's own
// role.
//
// Thread safety: any thread while the vault is open; every write is one settings edit.
#ifndef TAVRY_TAVRY_HOST_REALM_ACCESS_H_
#define TAVRY_TAVRY_HOST_REALM_ACCESS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

inline constexpr std::string_view kRealmAccessKey = "realmAccess";

// One invitation sent on the organisation's behalf. JSON "at", then "user", "link", "role" and
// "via", each left out when empty.
struct RealmSent {
  int64_t at = 0;
  std::string user;  // the person id in the vault; "" for one left before joining
  std::string link;  // the join link's invitation id
  std::string role;
  std::vector<std::string> via;  // only for group invitations: the groups holding the person
  friend bool operator==(const RealmSent&, const RealmSent&) = default;
};
void WriteJson(base::JsonWriter& w, const RealmSent& s);

// JSON "groups", "sent", "granted", each left out when empty; map entries by key.
struct RealmAccess {
  std::map<std::string, std::string> groups;  // organisation group id -> vault role
  std::map<std::string, RealmSent> sent;      // by the person's invite id
  std::map<std::string, int64_t> granted;     // invite id -> the applied grant's time
};

// Compact JSON, keys in the order above.
std::string EncodeRealmAccess(const RealmAccess& a);
// An empty record for a text that does not read as one.
RealmAccess DecodeRealmAccess(std::string_view text);

// Whether both hold the same invite ids with equal records, `via` in order.
bool SameSent(const std::map<std::string, RealmSent>& a, const std::map<std::string, RealmSent>& b);

// The record `text` holds as followed when its signer ranks `signer_rank` in the vault: empty
// below admin, each group's role capped at that rank.
RealmAccess FollowedRealmAccess(std::string_view text, int signer_rank);
// The record the vault-settings document `doc` holds, when an owner or admin of the vault signed
// the change that wrote it, with each group's role capped at that signer's; else empty.
RealmAccess TrustedRealmAccess(reconcile::Coordinator& vault, const crdt::Doc& doc);
// The same of the document as the store holds it now; empty when it does not load.
RealmAccess RealmAccessNow(reconcile::Coordinator& vault);

// Runs `change` on the record as TrustedRealmAccess reads it and, when it reports a change,
// stores the record; the settings edit's errors.
using RealmAccessChange = std::function<bool(RealmAccess&)>;
base::Result<void> EditRealmAccess(reconcile::Coordinator& vault, const RealmAccessChange& change);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_ACCESS_H_

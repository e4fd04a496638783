/*
 * Turns the organisation access setting into JSON and back, and decides how much of a stored value
 * to follow. A read goes from the settings document to the signer's rank, then through decoding
 * and the capping of roles. An edit takes the same path on the document being edited before it
 * applies the caller's change, so it builds only on what a reader would follow. An edit over a
 * value that is not followed therefore starts from an empty record and replaces that value.
 */
#include "tavry/host/realm_access.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/json_depth.h"
#include "base/json_writer.h"
#include "membership/rights/roles.h"
#include "membership/vault/home_rights.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/engine/threads/signers.h"
#include "vsync/ids/note_ids.h"

namespace tavry {
namespace {

using nlohmann::json;
namespace rights = membership::rights;

// A missing key and a value of another type both give "", so a malformed field reads like one the
// writer left out.
std::string Text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Only JSON integers count: 5 gives 5, while 5.0, "5" and a missing key give 0.
int64_t Number(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

RealmSent SentOf(const json& j) {
  RealmSent s{.at = Number(j, "at"),
              .user = Text(j, "user"),
              .link = Text(j, "link"),
              .role = Text(j, "role"),
              .via = {}};
  // Entries are judged one by one: ["g1", 7, "g2"] gives g1 and g2, in that order.
  if (auto via = j.find("via"); via != j.end() && via->is_array()) {
    for (const json& id : *via) {
      if (id.is_string()) s.via.push_back(id.get<std::string>());
    }
  }
  return s;
}

// The rank of the vault role of whoever signed the change that wrote the setting: 0 for an
// unsigned or attested change, or a signer who is no counting member of the vault.
int SignerRank(reconcile::Coordinator& vault, const crdt::Doc& doc) {
  // The lookup goes from the operation that set the value to the change holding it, then to that
  // change's author and their role. A gap at any step ends at rank 0, which reads as an empty
  // record.
  std::optional<crdt::ExId> op = notedoc::SettingOp(doc, kRealmAccessKey);
  if (!op) return 0;
  const crdt::ExId ops[] = {*op};
  const std::vector<crdt::ChangeHash> changes = doc.ChangesOfOps(ops);
  if (changes.empty() || changes.front() == crdt::ChangeHash{}) return 0;
  std::optional<vsync::Attribution> who = reconcile::ScopeStore::Of(vault).ingest().AuthorOf(
      {vsync::kVaultSettingsID, changes.front().bytes});
  if (!who || who->attested || who->user == vsync::UserID16{}) return 0;
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  if (home == nullptr) return 0;
  std::shared_ptr<const rights::RuleTable> table = home->HomeRules();
  if (table == nullptr) return 0;
  // The role comes from the rule table as it is at this call, not as it was at signing, so a
  // signer since demoted below admin no longer has the setting followed.
  const rights::Member* signer = table->Counting(reconcile::UserHex(who->user));
  return signer == nullptr || !signer->origin.empty() ? 0 : rights::Rank(signer->role);
}

}  // namespace

// The time is written even when it is 0, unlike the other fields.
void WriteJson(base::JsonWriter& w, const RealmSent& s) {
  w.BeginObject();
  w.Field("at", s.at);
  w.FieldUnlessEmpty("user", s.user);
  w.FieldUnlessEmpty("link", s.link);
  w.FieldUnlessEmpty("role", s.role);
  w.FieldUnlessEmpty("via", s.via);
  w.EndObject();
}

std::string EncodeRealmAccess(const RealmAccess& a) {
  base::JsonWriter w;
  w.BeginObject();
  w.FieldUnlessEmpty("groups", a.groups);
  w.FieldUnlessEmpty("sent", a.sent);
  w.FieldUnlessEmpty("granted", a.granted);
  w.EndObject();
  return w.Finish().value();
}

RealmAccess DecodeRealmAccess(std::string_view text) {
  RealmAccess a;
  // The depth is checked before parsing, so deeply nested text never reaches the parser. A record
  // written here nests four levels at most: the record, "sent", one invitation and its "via".
  if (text.empty() || !base::JsonDepthWithin(text, 8)) return a;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // next check covers it too.
  const json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return a;
  if (auto groups = j.find("groups"); groups != j.end() && groups->is_object()) {
    for (const auto& [id, role] : groups->items()) {
      // An entry of the wrong type is dropped alone; the rest of the map is kept.
      if (role.is_string()) a.groups[id] = role.get<std::string>();
    }
  }
  if (auto sent = j.find("sent"); sent != j.end() && sent->is_object()) {
    for (const auto& [invite, record] : sent->items()) {
      if (record.is_object()) a.sent[invite] = SentOf(record);
    }
  }
  if (auto granted = j.find("granted"); granted != j.end() && granted->is_object()) {
    for (const auto& [invite, at] : granted->items()) {
      if (at.is_number_integer()) a.granted[invite] = at.get<int64_t>();
    }
  }
  return a;
}

// The time counts as well, so an invitation sent again to the same person at a later time compares
// as different.
bool SameSent(const std::map<std::string, RealmSent>& a,
              const std::map<std::string, RealmSent>& b) {
  return a == b;
}

RealmAccess FollowedRealmAccess(std::string_view text, int signer_rank) {
  if (signer_rank < rights::Rank(rights::kAdmin)) return {};
  RealmAccess a = DecodeRealmAccess(text);
  // Only the groups are capped: with an admin's signature, a group stored as maintainer is
  // followed as admin. The roles in the sent invitations stay as stored, being a record of what
  // was sent.
  for (auto& [id, role] : a.groups) role = rights::CapRole(role, signer_rank);
  return a;
}

RealmAccess TrustedRealmAccess(reconcile::Coordinator& vault, const crdt::Doc& doc) {
  const std::string text = notedoc::VaultSetting(doc, kRealmAccessKey);
  if (text.empty()) return {};
  return FollowedRealmAccess(text, SignerRank(vault, doc));
}

RealmAccess RealmAccessNow(reconcile::Coordinator& vault) {
  base::Result<std::shared_ptr<const crdt::Doc>> doc =
      reconcile::ScopeStore::Of(vault).Peek(vsync::kVaultSettingsID);
  if (!doc.ok() || *doc == nullptr) return {};
  return TrustedRealmAccess(vault, **doc);
}

base::Result<void> EditRealmAccess(reconcile::Coordinator& vault, const RealmAccessChange& change) {
  return vault.records().EditVaultSettings([&](crdt::Doc& doc) -> base::Result<bool> {
    // Reading, changing and storing happen inside one settings edit, on the document that edit
    // holds. The record is already capped here, so storing it makes the capped roles the stored
    // ones.
    RealmAccess a = TrustedRealmAccess(vault, doc);
    if (!change(a)) return false;
    return notedoc::SetVaultSetting(doc, kRealmAccessKey, EncodeRealmAccess(a));
  });
}

}  // namespace tavry

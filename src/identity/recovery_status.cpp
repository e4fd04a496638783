/*
 * Answers two questions about the live phrases: what this device knows locally, and what a node
 * actually holds. RecoveryStatus loads the set and passes it to RecoveryStatusOf, which joins it
 * with the recovery book's outcomes. RecoveryCoverage loads the same set but has Cover ask the
 * nodes in order, matching the parts returned against the set's devices. Missing preconditions
 * give empty results rather than errors.
 */
#include "identity/recovery_status.h"

#include <algorithm>

#include "base/crypto.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/recovery_node.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::identity {
namespace {

// Whether the set holds what a phrase would bring back.
bool SomethingToRecover(const vsync::PersonSet& set) {
  if (!set.realms.empty()) return true;
  // A membership that has ended does not count, nor does a forgotten vault below.
  if (std::any_of(set.memberships.begin(), set.memberships.end(),
                  [](const vsync::Membership& m) { return m.ended_at == 0; })) {
    return true;
  }
  return std::any_of(set.vaults.begin(), set.vaults.end(),
                     [](const vsync::VaultEntry& e) { return !e.Forgotten(); });
}

std::string DeviceName(const vsync::PersonSet& set, const cloudproto::DeviceID& id) {
  const vsync::PersonDevice* d = set.Device(id);
  return d == nullptr ? "" : d->name;
}

// A failed lookup and an empty path come out the same, so callers have one case to handle.
std::optional<std::string> FolderOf(const reconcile::PersonContext& person) {
  base::Result<std::string> dir = person.IdentityDir();
  if (!dir.ok() || dir->empty()) return std::nullopt;
  return *dir;
}

// Fills the row from the first node that answers "getparts" for its phrase.
void Cover(PhraseCoverage& row, const std::vector<RecoveryNode>& nodes, const vsync::PersonSet& set,
           const vsync::RecoveryPhrase& phrase, const vsync::DeviceID& self) {
  for (const RecoveryNode& node : nodes) {
    auto resp = FetchParts(node.node, node.ws_port, phrase.address);
    // A transport failure and a refusal both pass on to the next node; if all fail, the row keeps
    // its empty node name and device list.
    if (!resp.ok() || !resp->err.empty()) continue;
    row.node = node.node;
    const vsync::Hash32 fp = vsync::RecoveryFingerprint(phrase, set);
    for (const cloudproto::RecoveryPart& p : resp->parts) {
      // All three must match in one part. A part with the right fingerprint but generation 2 is
      // not current once the phrase is at generation 3.
      row.self_current |= p.part == self && p.fp == fp && p.gen == phrase.writer_gen;
    }
    for (const vsync::PersonDevice& d : set.devices) {
      if (d.revoked_at != 0) continue;
      DeviceCoverage c{d.name, d.id == self, 0};
      for (const cloudproto::RecoveryPart& p : resp->parts) {
        // Without a matching part the 0 set above stays, which marks the device as not stored.
        if (p.part == d.id) c.stored_at = p.at;
      }
      row.devices.push_back(std::move(c));
    }
    // The first answer settles the row, even one with no parts; later nodes are not asked and
    // nothing is merged.
    return;
  }
}

}  // namespace

RecoveryState RecoveryStatusOf(reconcile::PersonContext& person, const vsync::PersonSet& set) {
  RecoveryState s;
  for (const RecoveryNode& node : RecoveryNodes(person, set)) s.nodes.push_back(node.node);
  for (const vsync::RecoveryPhrase& p : set.LivePhrases()) {
    reconcile::RecoveryBook::Kept kept = person.recovery_book().Outcome(p.address);
    s.phrases.push_back({base::Hex(p.address), p.created_at, DeviceName(set, p.created_by),
                         std::move(kept.nodes), std::move(kept.problem)});
  }
  // Must run before `enabled_at` reads the front entry. Creation times 5, 9, 5 become 9, 5, 5,
  // with the two equal ones kept in the set's order.
  std::stable_sort(
      s.phrases.begin(), s.phrases.end(),
      [](const PhraseState& a, const PhraseState& b) { return a.created_at > b.created_at; });
  s.enabled = !s.phrases.empty();
  if (s.enabled) s.enabled_at = s.phrases.front().created_at;
  // A leftover seed is not reported while a live phrase exists, matching PublishRecovery, which
  // refreshes the old blob only without one.
  s.legacy = !s.enabled && set.recovery && !set.recovery->seed.IsZero();
  for (const vsync::VaultEntry& e : set.vaults) {
    if (!e.Forgotten() && e.node.empty()) s.local_only.push_back(e.name);
  }
  // With no recovery node nothing is owed, since a phrase would have nowhere to be kept.
  s.owed = SomethingToRecover(set) && !s.enabled && !s.nodes.empty();
  return s;
}

RecoveryState RecoveryStatus(reconcile::PersonContext& person) {
  const std::optional<std::string> dir = FolderOf(person);
  if (!dir) return {};
  auto set = PeekPersonSetLocked(person, *dir);
  if (!set.ok()) return {};
  return RecoveryStatusOf(person, **set);
}

std::vector<PhraseCoverage> RecoveryCoverage(reconcile::PersonContext& person) {
  const std::optional<std::string> dir = FolderOf(person);
  if (!dir) return {};
  auto set = PeekPersonSetLocked(person, *dir);
  if (!set.ok()) return {};
  const std::optional<vsync::DeviceID> self = ReadPersonDeviceID(*dir);
  if (!self) return {};
  const std::vector<RecoveryNode> nodes = RecoveryNodes(person, **set);
  std::vector<PhraseCoverage> out;
  for (const vsync::RecoveryPhrase& p : (*set)->LivePhrases()) {
    // The reference is good only until the next emplace_back, so the row is filled within this
    // round.
    PhraseCoverage& row = out.emplace_back();
    row.id = base::Hex(p.address);
    Cover(row, nodes, **set, p, *self);
  }
  return out;
}

}  // namespace tavry::identity

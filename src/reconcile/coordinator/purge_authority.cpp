// The purge authority's verdicts, and the home-only stand-in membership.
#include "reconcile/coordinator/purge_authority.h"

#include "base/crypto.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

namespace {

// Compared with RoleRank, so ranks 4 to 6 pass, while an unknown role ranks 0 and fails.
constexpr int kPurgeRank = 4;  // admin

}  // namespace

// The strict comparison makes a tie count as removed: added 10, removed 10 does not stand; added
// 20, removed 10 does. A member with both times 0 does not stand either.
bool MemberStands(const PurgeMember& m) { return m.removed_at < m.added_at; }

// What the manifest cannot settle is held; what it states against the author is refused. Standing
// and role are tested before the chain, so a removed owner is refused even when the chain would
// not verify.
vsync::Verdict PurgeVerdictIn(const PurgeManifest& manifest, const vsync::UserID16& author) {
  if (manifest.founder.size() != 32) return vsync::Verdict::kHold;
  const std::string hex = base::Hex(author);
  auto it = manifest.members.find(hex);
  if (it == manifest.members.end()) return vsync::Verdict::kHold;
  if (!MemberStands(it->second)) return vsync::Verdict::kRefuse;
  if (RoleRank(it->second.role) < kPurgeRank) return vsync::Verdict::kRefuse;
  // The null test comes first because calling an empty std::function throws.
  if (manifest.chain_holds && manifest.chain_holds(hex)) return vsync::Verdict::kAllow;
  return vsync::Verdict::kHold;
}

bool MayPurgeAs(const PurgeManifest& manifest, const vsync::UserID16& user) {
  auto it = manifest.members.find(base::Hex(user));
  return it != manifest.members.end() && MemberStands(it->second) &&
         RoleRank(it->second.role) >= kPurgeRank;
}

std::vector<vsync::ScopeID> HomeOnly::ScopesCarrying(const vsync::NoteID&) const { return {}; }

std::optional<PurgeManifest> HomeOnly::Manifest(const vsync::ScopeID& scope) const {
  if (scope != ring_->HomeScope()) return std::nullopt;
  PurgeManifest m;
  std::optional<vsync::PubKey> founder;
  for (const vsync::DeviceInfo& d : ring_->Devices()) {
    // Every device of the keyring is its one owner's until membership records say otherwise;
    // the first to have published a key stands in for the founder.
    auto key = keys_.SigningKey(d.id);
    if (key && !founder) founder = key;
    // Added at 1 and removed at 0 satisfies MemberStands. A device without a known key is listed
    // too, but its chain does not hold, so its verdict is a hold, not a refusal.
    m.members[base::Hex(d.id)] = PurgeMember{"owner", 1, 0};
  }
  // With no key known the founder stays empty, and PurgeVerdictIn holds everyone.
  if (founder) m.founder.assign(founder->begin(), founder->end());
  // Capturing the verifier's address instead of `this` lets the manifest outlive this object,
  // though not the verifier. Keys are looked up when the chain is asked, not when the manifest is
  // built.
  const vsync::Verifier* keys = &keys_;
  m.chain_holds = [keys](const std::string& member_hex) {
    auto device = vsync::ParseNoteIDHex(member_hex);  // a device id is 16 bytes, as a note's
    return device && keys->SigningKey(*device).has_value();
  };
  return m;
}

vsync::Verdict PurgeAuthority::MayWrite(const vsync::ChunkKey& key,
                                        const vsync::Attribution& author) const {
  // own_ is asked only for purge logs, since the first test settles every other note.
  if (!vsync::IsPurgeLog(key.note) || own_(author.user)) return vsync::Verdict::kAllow;
  return MayPurge(key.note, author.user);
}

vsync::Verdict PurgeAuthority::MayPurge(const vsync::NoteID& log,
                                        const vsync::UserID16& author) const {
  std::optional<vsync::ScopeID> scope;
  // The vault's own log belongs to the home scope; any other log has its scope looked up in the
  // ring, which may find none.
  if (vsync::IsMeta(log)) {
    scope = ring_->HomeScope();
  } else {
    scope = ring_->ScopeOfDoc(log);
  }
  if (!scope) return vsync::Verdict::kHold;
  auto manifest = membership_.Manifest(*scope);
  if (!manifest) return vsync::Verdict::kHold;
  return PurgeVerdictIn(*manifest, author);
}

}  // namespace tavry::reconcile

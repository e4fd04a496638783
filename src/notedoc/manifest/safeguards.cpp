/*
 * Builds the bytes that safeguard signatures cover and decides which stored statements count.
 * Constructing a Checked reads the raw members, sets up a Judge over them and settles the removals
 * into a ledger. Revocations and cutoffs are judged against that ledger, so the removals have to
 * be settled first. A removal or revocation that fails has its time cleared and is flagged in the
 * checked view, while the raw view keeps it for signing again.
 */
#include "notedoc/manifest/safeguards.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/header.h"

namespace tavry::notedoc {

ByteString RemovalBinding(std::span<const uint8_t> founder, const std::string& member,
                          const std::string& by, int64_t at) {
  return Binding("tavry/member-removal/v1").Bytes(founder).Text(member).Text(by).Time(at).Done();
}

ByteString RevocationBinding(std::span<const uint8_t> founder, const std::string& device,
                             const std::string& by, int64_t at) {
  return Binding("tavry/device-revocation/v1").Bytes(founder).Text(device).Text(by).Time(at).Done();
}

// Label and time change together: a cutoff signed at 6000 but stored without its time is rebuilt
// under the v1 label and fails. Insertion order does not matter, since the map iterates by id.
ByteString CutoffBinding(std::span<const uint8_t> founder, const std::string& user,
                         const std::string& by, const Cutoff& cutoff, int64_t at) {
  Binding b(at == 0 ? "tavry/member-cutoff/v1" : "tavry/member-cutoff/v2");
  b.Bytes(founder).Text(user).Text(by);
  if (at != 0) b.Time(at);
  for (const auto& [note, frontier] : cutoff) b.Text(note).Text(frontier);
  return b.Done();
}

bool MayRemove(const Member& signer, const Member& target) {
  if (signer.id == target.id) return true;
  if (!AdmitsOthers(signer.role)) return false;
  // Equal rank is enough, so two admins can remove each other; VerifyRemovals settles which
  // removal stands.
  return Rank(target.role) <= Rank(signer.role);
}

namespace {

std::string FounderID(const ByteString& founder) {
  return founder.size() == 32 ? UserIDHex(founder) : std::string();
}

// Null means an unknown signer or one without a 32-byte key; otherwise the pointer lasts only as
// long as `raw`.
const Member* Signer(const MemberMap& raw, const std::string& id) {
  auto it = raw.find(id);
  if (it == raw.end() || it->second.sign_pub.size() != 32) return nullptr;
  return &it->second;
}

}  // namespace

// Fields initialize in declaration order, so `walk_` must stay declared after the founder, scope
// id and ledger it is built from. `raw` is held by reference and must outlive the judge.
Judge::Judge(const Reader& r, const MemberMap& raw)
    : raw_(raw),
      founder_(Founder(r)),
      scope_id_(ScopeIDHex(r)),
      key_gen_(KeyGen(r)),
      walk_(raw, scope_id_, founder_, FounderID(founder_), LinkRedeemed(scope_id_), Invites(r),
            removals_) {}

bool Judge::SignerStands(const Member& signer, const Member& target) {
  if (signer.id == target.id || scope_id_.empty()) return true;
  return walk_.Verify(signer.id);
}

bool Judge::MayRevoke(const Member& signer, const Device& d) {
  if (signer.id == d.user) return true;
  // A user who is not a member has no rank to compare with, so rank 4 is required: an admin may
  // revoke a stranger's device, a writer may not.
  if (auto it = raw_.find(d.user); it != raw_.end()) {
    if (!MayRemove(signer, it->second)) return false;
  } else if (Rank(signer.role) < 4) {
    return false;
  }
  return SignerStands(signer, Member{.id = d.user});
}

// The answer depends on the removals already in the ledger, so older ones must be judged first, as
// VerifyRemovals arranges.
bool Judge::RemovalVerified(const Member& m) {
  const Member* by = Signer(raw_, m.removed_by);
  if (by == nullptr || !MayRemove(*by, m)) return false;
  if (!base::Ed25519Verify(by->sign_pub, RemovalBinding(founder_, m.id, m.removed_by, m.removed_at),
                           m.removal_sig)) {
    return false;
  }
  return SignsAt(removals_, *by, m.removed_at) && SignerStands(*by, m);
}

bool Judge::RevocationVerified(const Device& d) {
  const Member* by = Signer(raw_, d.revoked_by);
  if (by == nullptr) return false;
  if (!base::Ed25519Verify(by->sign_pub,
                           RevocationBinding(founder_, d.id, d.revoked_by, d.revoked_at),
                           d.revocation_sig)) {
    return false;
  }
  return SignsAt(removals_, *by, d.revoked_at) && MayRevoke(*by, d);
}

bool Judge::CutoffVerified(const std::string& user, const std::string& by,
                           std::span<const uint8_t> sig, const Cutoff& cutoff, int64_t at) {
  const Member* signer = Signer(raw_, by);
  auto target = raw_.find(user);
  if (signer == nullptr || target == raw_.end() || !MayRemove(*signer, target->second)) {
    return false;
  }
  // A cutoff records the frontier at the removal: one dated before it was not signed then.
  const int64_t removed = target->second.removed_at;
  if (at != 0 && at < removed) return false;
  if (!base::Ed25519Verify(signer->sign_pub, CutoffBinding(founder_, user, by, cutoff, at), sig)) {
    return false;
  }
  // With the admin removed at 5000 and the writer at 6000, the admin's v1 cutoff of the writer is
  // judged at 6000 and fails; one dated 4000 was already refused above.
  return SignsAt(removals_, *signer, at != 0 ? at : removed) &&
         SignerStands(*signer, target->second);
}

void Judge::VerifyRemovals(MemberMap& members,
                           const std::map<std::string, std::vector<Statement>>& tries) {
  std::vector<std::pair<int64_t, std::string>> order;
  for (const auto& [id, m] : members) {
    if (m.removed_at > 0) order.emplace_back(m.removed_at, id);
  }
  // Equal times fall back to the id, so the order does not depend on the device.
  std::sort(order.begin(), order.end());
  for (const auto& [at, id] : order) {
    Member& m = members.at(id);
    bool ok = founder_.size() == 32 && RemovalVerified(m);
    auto more = tries.find(id);
    for (size_t i = 0;
         !ok && founder_.size() == 32 && more != tries.end() && i < more->second.size(); ++i) {
      const Statement& s = more->second[i];
      // Works on a copy, so a failed try leaves `m` alone. If the folded removal is a forger's at
      // 9000 and another copy holds the admin's at 5000, the member ends up removed at 5000.
      Member probe = m;
      probe.removed_at = s.at;
      probe.removed_by = s.by;
      probe.removal_sig = s.sig;
      if (RemovalVerified(probe)) {
        m = std::move(probe);
        ok = true;
      }
    }
    if (ok) {
      // Must precede the next judgement: of two admins' mutual removals at 5000 and 5001, the
      // first enters here and the second then fails. `walk_` was built with this ledger, so it has
      // to forget after each entry.
      removals_[id] = m.removed_at;
      walk_.Forget();
      continue;
    }
    m.removed_at = 0;
    m.removal_unverified = true;
  }
}

// The folded revocation is tried first, then each copy's, so that a later signature nobody may
// make cannot hide one that verifies.
DeviceMap Judge::VerifyRevocations(std::map<std::string, DeviceDraft>& drafts) {
  DeviceMap out;
  for (auto& [id, draft] : drafts) {
    Device d = std::move(draft.device);
    if (d.revoked_at > 0) {
      std::vector<Statement> tries = {{d.revoked_at, d.revoked_by, d.revocation_sig, 0}};
      tries.insert(tries.end(), draft.revocations.begin(), draft.revocations.end());
      auto verifies = [&](const Statement& c) {
        Device probe = d;
        probe.revoked_at = c.at;
        probe.revoked_by = c.by;
        probe.revocation_sig = c.sig;
        return founder_.size() == 32 && RevocationVerified(probe);
      };
      auto chosen = std::find_if(tries.begin(), tries.end(), verifies);
      d.revoked_gen = 0;
      if (chosen == tries.end()) {
        d.revoked_at = 0;
        d.revocation_unverified = true;
      } else {
        d.revoked_at = chosen->at;
        d.revoked_by = chosen->by;
        d.revocation_sig = chosen->sig;
        // Looks at every copy, not just the chosen one, and keeps the highest generation whose
        // signature verifies.
        for (const Statement& c : draft.revocations) {
          if (c.gen > d.revoked_gen && verifies(c)) d.revoked_gen = c.gen;
        }
        // The generation is unsigned, so it is bounded here: with key generation 2, a stored 65535
        // becomes 3.
        d.revoked_gen = std::min(d.revoked_gen, key_gen_ + 1);
      }
    } else {
      d.revoked_gen = 0;
    }
    out.emplace(id, std::move(d));
  }
  return out;
}

namespace {

// Every removal each stored copy of each member's map holds.
std::map<std::string, std::vector<Statement>> RemovalTries(const Reader& r) {
  std::map<std::string, std::vector<Statement>> out;
  // Copies can exist both of the whole members map and of one member's entry, so both levels are
  // walked.
  for (ObjId copy : MapObjs(r, kRootObjId, "members")) {
    for (const std::string& id : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, id)) {
        std::vector<Statement> got =
            StatementTries(r, entry, "removedAt", "removedBy", "removalSig", "");
        if (!got.empty()) out[id].insert(out[id].end(), got.begin(), got.end());
      }
    }
  }
  return out;
}

}  // namespace

// `members_` has to be a separate copy, because the judge keeps reading `raw_` while
// VerifyRemovals clears entries in `members_`.
Checked::Checked(const Reader& r) : raw_(RawMembers(r)), judge_(r, raw_), members_(raw_) {
  judge_.VerifyRemovals(members_, RemovalTries(r));
}

MemberMap Members(const Reader& r) {
  Checked c(r);
  return c.members();
}

DeviceMap Devices(const Reader& r) {
  Checked c(r);
  std::map<std::string, DeviceDraft> drafts = FoldDevices(r, c.raw(), ScopeIDHex(r));
  return c.judge().VerifyRevocations(drafts);
}

bool VerifyMemberChain(const Reader& r, const std::string& scope_id, const ByteString& founder,
                       const std::string& founder_id, const RedemptionCheck& redeemed,
                       const std::string& id) {
  Checked c(r);
  // A walk of its own, since the caller supplies the scope, founder and redemption check; members,
  // invites and verified removals still come from the document.
  ChainWalk walk(c.raw(), scope_id, founder, founder_id, redeemed, Invites(r),
                 c.judge().removals());
  return walk.Verify(id);
}

RawRemovalValue RawRemoval(const Reader& r, const std::string& member) {
  MemberMap raw = RawMembers(r);
  auto it = raw.find(member);
  // Time 0 therefore covers both an unknown member and one with no removal, which PutCutoffSig
  // relies on.
  if (it == raw.end()) return {};
  return {it->second.removed_at, it->second.removed_by, it->second.removal_sig};
}

RawRevocationValue RawRevocation(const Reader& r, const std::string& device) {
  DeviceMap raw = RawDevices(r);
  auto it = raw.find(device);
  if (it == raw.end()) return {};
  const Device& d = it->second;
  // The generation is the stored one, without the cap that Devices() applies.
  return {d.revoked_at, d.revoked_by, d.revocation_sig, d.revoked_gen};
}

}  // namespace tavry::notedoc

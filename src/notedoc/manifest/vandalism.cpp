/*
 * Compares a manifest before and after a change and names the first protected record that was
 * altered or lost. The steps written here read one kind of record from both documents and walk
 * what before holds, so a record with a new key in after is not looked at. Vandalizes runs them in
 * a fixed order along with the checks for members, devices, rejections and signed statements, and
 * stops at the first phrase that is not empty. The two sides are shared by the steps that take
 * them.
 */
#include "notedoc/manifest/vandalism.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "base/crypto.h"
#include "fmt/format.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/statements_kept.h"
#include "notedoc/manifest/vandalism_side.h"

namespace tavry::notedoc {

namespace {

// A value that was empty may be filled in, but once set it may neither change nor become empty
// again.
template <typename T>
bool Replaced(const T& was, const T& now) {
  return !was.empty() && now != was;
}

std::string Header(const Reader& b, const Reader& a) {
  if (Replaced(Founder(b), Founder(a))) return "the founder";
  if (Replaced(ScopeIDHex(b), ScopeIDHex(a))) return "the scope's own id";
  if (Replaced(ScopeVault(b), ScopeVault(a))) return "the vault the scope belongs to";
  if (Replaced(ScopeParent(b), ScopeParent(a))) return "the scope's parent";
  // The generation may stay or rise: going from 3 to 4 passes, going from 3 to 2 is named.
  if (KeyGen(a) < KeyGen(b)) return "the key generation";
  return "";
}

std::string ChildFounders(const Reader& b, const Reader& a) {
  std::map<std::string, std::vector<ByteString>> was = ChildFounderClaims(b);
  if (was.empty()) return "";
  std::map<std::string, std::vector<ByteString>> now = ChildFounderClaims(a);
  for (const auto& [child, claims] : was) {
    auto it = now.find(child);
    // Equal counts plus every old claim being present means the order does not matter, but a
    // second claim beside the first is named just like a lost one: X becoming X and Y fails.
    bool kept = it != now.end() && it->second.size() == claims.size() &&
                std::all_of(claims.begin(), claims.end(), [&](const ByteString& c) {
                  return std::find(it->second.begin(), it->second.end(), c) != it->second.end();
                });
    if (!kept) return "the founder recorded for child scope " + child;
  }
  return "";
}

std::string CutoffsKept(const Reader& b, const Reader& a) {
  std::map<std::string, Cutoff> was = Cutoffs(b);
  if (was.empty()) return "";
  std::map<std::string, Cutoff> now = Cutoffs(a);
  for (const auto& [user, cutoff] : was) {
    if (!now.contains(user)) return "the cutoff of " + user;
  }
  return "";
}

std::string InvitesKept(const Reader& b, const Reader& a) {
  std::map<std::string, Invite> was = Invites(b);
  if (was.empty()) return "";
  std::map<std::string, Invite> now = Invites(a);
  for (const auto& [link, inv] : was) {
    auto it = now.find(link);
    if (it == now.end()) return "invitation " + link;
    // A cancellation may move later but not earlier or away: with 7000 in before, 8000 passes
    // while 6000 and 0 are named. An invitation not yet cancelled may be cancelled at any time.
    if (inv.revoked_at > 0 && it->second.revoked_at < inv.revoked_at) {
      return "the cancellation of invitation " + link;
    }
  }
  return "";
}

// Sealed note keys are written once per note and generation; another key there would lock the
// note's readers out of that generation.
std::string NoteKeysKept(const Reader& b, const Reader& a) {
  std::map<std::string, SealedNoteKeys> was = NoteKeys(b);
  if (was.empty()) return "";
  std::map<std::string, SealedNoteKeys> now = NoteKeys(a);
  for (const auto& [note, keys] : was) {
    auto it = now.find(note);
    for (const auto& [gen, sealed] : keys) {
      // Each generation is compared by itself, so a note may gain a key for a new generation while
      // the sealed bytes of the old ones must stay identical.
      bool kept = it != now.end() && it->second.contains(gen) && it->second.at(gen) == sealed;
      if (!kept) return fmt::format("the key of note {} at generation {}", note, gen);
    }
  }
  return "";
}

std::string RotationsKept(const Reader& b, const Reader& a) {
  std::map<int64_t, std::vector<ScopeKeyWrap>> was = ScopeKeyWraps(b);
  if (was.empty()) return "";
  std::map<int64_t, std::vector<ScopeKeyWrap>> now = ScopeKeyWraps(a);
  for (const auto& [gen, wraps] : was) {
    auto it = now.find(gen);
    for (const ScopeKeyWrap& w : wraps) {
      // A record is recognised by its rotation and signature together, so further records added to
      // the same generation do no harm.
      auto same = [&](const ScopeKeyWrap& x) { return x.rotation == w.rotation && x.sig == w.sig; };
      if (it == now.end() || std::none_of(it->second.begin(), it->second.end(), same)) {
        return fmt::format("the rotation record of generation {}", gen);
      }
    }
  }
  return "";
}

// A key of before must stay the one in force for its generation. It counts only while its owner
// stands, so where after counts no key for that generation (the owner left), a stored copy that
// verifies under the owner's key must remain: naming that removal would refuse every owner who
// ever set a key the right to leave.
std::string BucketAdminsKept(VandalismSide& b, const Reader& a, const std::string& scope_id) {
  // Reading the records walks every member's chain: skipped when none is stored.
  if (MapObjsAt(b.reader(), {"scope", "bucketAdmins"}).empty()) return "";
  std::vector<BucketAdminRecord> was = BucketAdmins(b.reader(), scope_id);
  if (was.empty()) return "";
  std::vector<BucketAdminRecord> now = BucketAdmins(a, scope_id);
  for (const BucketAdminRecord& rec : was) {
    auto named = fmt::format("the bucket admin key from generation {}", rec.from);
    // Records are matched by the generation they start from. A key in force from a new generation
    // is not compared with the older ones.
    auto in_force = std::find_if(now.begin(), now.end(),
                                 [&](const BucketAdminRecord& x) { return x.from == rec.from; });
    if (in_force != now.end()) {
      // Only the key itself is compared here, so the same key in force under another signer's
      // record still counts as kept.
      if (in_force->pub != rec.pub) return named;
      continue;
    }
    auto owner = b.raw().find(rec.by);
    if (owner == b.raw().end()) continue;
    // The binding is rebuilt from the record of before, so a stored copy with the right key but a
    // signature made for another generation or owner does not count as kept.
    ByteString binding = BucketAdminBinding(scope_id, rec.pub, rec.from, rec.by);
    std::vector<StoredBucketAdminKey> stored = StoredBucketAdminKeys(a, rec.from);
    auto kept = [&](const StoredBucketAdminKey& k) {
      return k.pub == rec.pub && base::Ed25519Verify(owner->second.sign_pub, binding, k.sig);
    };
    if (std::none_of(stored.begin(), stored.end(), kept)) return named;
  }
  return "";
}

// Every generation of before must still have the same parent: 1 under 1 may gain 2 under 1, but
// may not become 1 under 2. An empty was passes even when now is null, because there is nothing to
// keep.
bool DerivationKept(const DerivedUnder& was, const DerivedUnder* now) {
  return std::all_of(was.begin(), was.end(), [&](const auto& gen_parent) {
    if (now == nullptr) return false;
    auto it = now->find(gen_parent.first);
    return it != now->end() && it->second == gen_parent.second;
  });
}

std::string ChildDerivations(const Reader& b, const Reader& a) {
  const std::pair<ChildMap, const char*> maps[] = {
      {ChildMap::kChildren, "a child scope"},
      {ChildMap::kMasterScopes, "a scope under the master"}};
  for (const auto& [which, name] : maps) {
    ChildGenerations was = ChildGens(b, which);
    if (was.empty()) continue;
    ChildGenerations now = ChildGens(a, which);
    for (const auto& [child, gens] : was) {
      auto it = now.find(child);
      // A child gone from after is passed as null, which fails as soon as before held a generation
      // for it.
      if (!DerivationKept(gens, it == now.end() ? nullptr : &it->second)) {
        return std::string(name) + "'s derivation";
      }
    }
  }
  DerivedUnder own = ScopeDerivedUnder(b);
  if (own.empty()) return "";
  DerivedUnder now = ScopeDerivedUnder(a);
  if (!DerivationKept(own, &now)) return "what a generation was derived under";
  return "";
}

}  // namespace

std::string Vandalizes(const Reader& before, const Reader& after, const std::string& scope_id) {
  VandalismSide b(before);
  return Vandalizes(b, after, scope_id);
}

std::string Vandalizes(VandalismSide& b, const Reader& after, const std::string& scope_id) {
  const Reader& before = b.reader();
  VandalismSide a(after);
  // Wrapping the steps in lambdas delays each one until the loop reaches it, so a change refused
  // early never pays for the later reads. The order also decides which record is named when
  // several are damaged, so moving a step can change the answer.
  const std::function<std::string()> steps[] = {
      [&] { return Header(before, after); },
      [&] { return ChildFounders(before, after); },
      [&] { return VandalizedMembers(b, a, scope_id); },
      [&] { return RejectionVandalized(before, after); },
      [&] { return StatementsVandalized(b, a, scope_id); },
      [&] { return VandalizedDevices(b, a); },
      [&] { return CutoffsKept(before, after); },
      [&] { return InvitesKept(before, after); },
      [&] { return RotationsKept(before, after); },
      [&] { return NoteKeysKept(before, after); },
      [&] { return BucketAdminsKept(b, after, scope_id); },
      [&] { return ChildDerivations(before, after); },
  };
  for (const auto& step : steps) {
    if (std::string what = step(); !what.empty()) return what;
  }
  return "";
}

}  // namespace tavry::notedoc

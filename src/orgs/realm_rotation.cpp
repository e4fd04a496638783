/*
 * Takes an organisation from one key generation to the next. Both entry points run MoveOn, which
 * checks the home node's chain, chooses between a generation already published, one left pending
 * and a fresh one, then publishes and commits it; FinishRotation follows only when that succeeded.
 * A Next carries the keys and their record together from that choice to the commit, while the
 * VerifiedRead is extended in place, so that the copies for the other nodes and the pin include
 * the new record.
 */
#include "orgs/realm_rotation.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "orgs/chain_pins.h"
#include "orgs/chain_publish.h"
#include "orgs/node_chain.h"
#include "orgs/realm_entry.h"
#include "orgs/realm_manager.h"
#include "orgs/rotation_finish.h"
#include "orgs/verified_chain.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/realm_link.h"

namespace tavry::orgs {
namespace {

using OwedKey = std::pair<std::string, std::string>;  // identity folder, organisation

std::mutex owed_mu;
// Allocated once and never freed, so that no destructor takes it away from threads still running
// at exit. It lives in memory only: a new process starts with nothing owed.
std::set<OwedKey>* owed = new std::set<OwedKey>;  // guarded by owed_mu

void SetOwed(const std::string& dir, const std::string& org, bool is_owed) {
  std::lock_guard lock(owed_mu);
  if (is_owed) {
    owed->emplace(dir, org);
  } else {
    owed->erase({dir, org});
  }
}

// A generation this rotation publishes: its keys and its chain record.
struct Next {
  vsync::Realm keys;
  vsync::RealmRecord record;
};

// Generation 0's seed certifies every later generation.
base::Key32 RootAfter(const vsync::Realm& cur) { return cur.gen > 0 ? cur.root : cur.seed; }

// The entry's pending generation when it is `gen`, with a record that reads.
std::optional<Next> Pending(const RealmManager& m, const vsync::RealmLink& last, uint32_t gen) {
  const vsync::RealmEntry& e = m.entry();
  // A leftover for another number is passed over: with generation 3 wanted, a pending 2 does not
  // count, and MakeNext writes over it.
  if (e.pending_gen != gen || e.pending_record.empty()) return std::nullopt;
  base::Result<vsync::RealmRecord> record = vsync::DecodeRealmRecord(std::string_view(
      reinterpret_cast<const char*>(e.pending_record.data()), e.pending_record.size()));
  // A record that does not decode counts as nothing pending rather than as an error, so a rotation
  // level with the chain makes a fresh generation.
  if (!record.ok()) return std::nullopt;
  // The entry keeps only the seed, number and record of a pending generation; names and root are
  // rebuilt from the same sources MakeNext uses.
  vsync::Realm keys{e.pending_seed, gen, {last.realm, last.list}, RootAfter(*m.realm())};
  return Next{std::move(keys), *std::move(record)};
}

// The pending generation that the verified chain already ends with: published by this person's
// devices, whose commit failed afterwards.
std::optional<Next> PublishedPending(const RealmManager& m, const VerifiedRead& read) {
  const vsync::RealmLink& last = read.chain.Head();
  // Only a chain exactly one step ahead can end with this entry's pending generation; at 1, a head
  // of 3 means others have moved on.
  if (last.gen != m.realm()->gen + 1) return std::nullopt;
  std::optional<Next> pending = Pending(m, last, last.gen);
  // The number alone proves nothing, since another owner may have published its own generation of
  // that number. The link must be the stored one, and the stored seed must yield the sign key the
  // chain names, or the commit would install keys that do not fit the chain.
  if (!pending || pending->record.link != read.records.back().link ||
      pending->keys.SignPub() != last.sign) {
    return std::nullopt;
  }
  return pending;
}

// A fresh next generation, stored as pending before anything is published.
base::Result<Next> MakeNext(reconcile::PersonContext& person, const std::string& dir,
                            const RealmManager& m, const vsync::RealmLink& last) {
  const vsync::Realm& cur = *m.realm();
  TAVRY_ASSIGN_OR_RETURN(vsync::Realm keys, cur.NextGeneration());
  // Names and root must be in place before the link is made from these keys; they carry over while
  // the seed changes.
  keys.names = {last.realm, last.list};
  keys.root = RootAfter(cur);
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, m.ReadDoc());
  std::vector<vsync::Hash32> set = RegisterSet(last.realm, doc.doc, keys.seed);
  const vsync::RealmLink link = vsync::LinkFor(keys, &last, set, cur.gen, false);
  vsync::RealmRecord record = RecordOf(link, cur, std::move(set));
  const std::string json = vsync::EncodeRealmRecord(record);
  // Seed, number and record go in with one edit, so that Pending cannot pair a seed with the
  // record of another generation.
  TAVRY_ASSIGN_OR_RETURN(bool saved, PutEntry(person, dir, m, [&](vsync::RealmEntry& e) {
                           e.pending_seed = keys.seed;
                           e.pending_gen = keys.gen;
                           e.pending_record.assign(json.begin(), json.end());
                           return true;
                         }));
  if (!saved) return base::Error::New(kOnlyOwnerRotates);
  return Next{std::move(keys), std::move(record)};
}

// Puts `next`'s record after `read`'s chain at the home node.
base::Result<void> PublishAtHome(const RealmManager& m, VerifiedRead& read, const Next& next) {
  // Checked on this device first, so a record that does not extend the chain is never sent.
  if (auto extended = vsync::ExtendRealmChain(read.chain, next.record); !extended.ok()) {
    return base::Error::WrapText(
        fmt::format("generation {} does not verify: {}", next.keys.gen, extended.error().Text()),
        extended.error());
  }
  read.records.push_back(next.record);
  // Still sent as the current generation's manager, because the home node learns of the next
  // generation only through this request.
  if (auto put = PutNodeChain(m.home(), read.records, m.list()); !put.ok()) {
    return base::Error::WrapText(fmt::format("publishing generation {} at the plan's home: {}",
                                             next.keys.gen, put.error().Text()),
                                 put.error());
  }
  return base::Ok();
}

// Copies the chain to every node of the list, as the new generation's manager (the nodes take
// list requests from the newest generation's list key only).
void PublishEverywhere(const RealmManager& moved, const VerifiedRead& read, uint32_t gen) {
  base::Result<RealmDocument> doc = moved.ReadDoc();
  if (!doc.ok()) return;  // the finishing spreads the chain
  for (const vsync::NodeRef& node : moved.EveryNode(doc->doc, {})) {
    // One node's refusal does not stop the loop or the rotation: the home node has already settled
    // which generation comes next.
    if (auto put = PutNodeChain(node, read.records, moved.list()); !put.ok()) {
      base::Logf("[sync] realm: generation {} at {} (the upkeep tries again): {}", gen, node.addr,
                 put.error().Text());
    }
  }
}

base::Result<void> Commit(reconcile::PersonContext& person, const std::string& dir,
                          const RealmManager& m, const Next& next) {
  const vsync::Realm& cur = *m.realm();
  // One edit makes the pending generation current and clears it. From generation 1 with 2 pending,
  // the entry ends with prev_gen 1, gen 2 and pending_gen 0. Only one step back is kept, as
  // prev_seed is overwritten each time.
  TAVRY_ASSIGN_OR_RETURN(bool saved, PutEntry(person, dir, m, [&](vsync::RealmEntry& e) {
                           e.prev_seed = cur.seed;
                           e.prev_gen = cur.gen;
                           e.gen_at = reconcile::StampAfter(e.gen_at);
                           e.seed = next.keys.seed;
                           e.gen = next.keys.gen;
                           e.names = next.keys.names;
                           e.root = next.keys.root;
                           e.pending_seed = base::Key32();
                           e.pending_gen = 0;
                           e.pending_record.clear();
                           return true;
                         }));
  if (!saved) return base::Error::New(kOnlyOwnerRotates);
  return base::Ok();
}

// The home chain as this device may build on it: read, and checked against the pin held.
base::Result<VerifiedRead> HomeChain(const RealmManager& m) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::RealmRecord> records, NodeChain(m.home(), m.list()));
  if (records.empty()) return base::Error::New(kNoChainYet);
  const vsync::PubKey realm = m.realm()->ID32();
  // The membership's pin is handed over before the lookup, so that it counts even when this
  // process has not yet seen a chain of this organisation.
  if (m.mine().chain) RememberPin(realm, *m.mine().chain);
  const std::optional<vsync::RealmChainPin> pin = PinOf(realm);
  return CheckChain(m.home().addr, std::move(records), pin ? pin->gen : 0, pin ? &*pin : nullptr,
                    realm);
}

// Steps up to the commit; the generation committed, pinned and logged.
base::Result<void> MoveOn(reconcile::PersonContext& person, const std::string& dir,
                          const std::string& org) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  // Has to come before realm() is dereferenced, as only an owner's device holds the seed.
  if (!m.owner()) return base::Error::New(kOnlyOwnerRotates);
  const vsync::Realm& cur = *m.realm();
  if (cur.gen >= vsync::kLastRealmGeneration) return base::Error::New(kLastGeneration);
  TAVRY_ASSIGN_OR_RETURN(VerifiedRead read, HomeChain(m));
  // A copy, because publishing extends read.chain and its head would then be the new link; the old
  // head is still needed for the names.
  const vsync::RealmLink last = read.chain.Head();
  std::optional<Next> next;
  // With this device at 2: a head of 3 is either its own pending generation, already published, or
  // another owner's; a head of 1 is refused; a head of 2 leads to publishing 3.
  if (cur.gen < last.gen) {
    next = PublishedPending(m, read);
    if (!next) {
      return base::Error::WrapText(
          fmt::format("{}: generation {}", ErrAnotherOwner.Text(), last.gen), ErrAnotherOwner);
    }
  } else if (cur.gen > last.gen) {
    return base::Error::New(kAheadOfChain);
  } else {
    // A stored pending generation goes before a fresh one, so that a retry sends the same record.
    next = Pending(m, last, last.gen + 1);
    if (!next) {
      TAVRY_ASSIGN_OR_RETURN(Next made, MakeNext(person, dir, m, last));
      next = std::move(made);
    }
    TAVRY_RETURN_IF_ERROR(PublishAtHome(m, read, *next));
  }
  PublishEverywhere(m.MovedTo(next->keys), read, next->keys.gen);
  // If this fails the home chain is one ahead of the entry, and the next call takes the first
  // branch above and commits without publishing at home again.
  TAVRY_RETURN_IF_ERROR(Commit(person, dir, m, *next));
  RememberPin(last.realm, vsync::PinOf(read.chain));
  // Any successful move clears the mark, also one made through RotateRealm.
  SetOwed(dir, org, false);
  base::Logf("[sync] realm: {}'s plan moved to generation {}", m.mine().owner_name, next->keys.gen);
  return base::Ok();
}

}  // namespace

base::Result<void> RotateRealm(reconcile::PersonContext& person, const std::string& dir,
                               const std::string& org) {
  TAVRY_RETURN_IF_ERROR(MoveOn(person, dir, org));
  // An error from here comes after the commit: the new generation stands, and calling RotateRealm
  // again would make yet another.
  return FinishRotation(person, dir, org);
}

void RotateRealmAfter(reconcile::PersonContext& person, const std::string& dir,
                      const std::string& org, std::string_view after) {
  if (auto moved = MoveOn(person, dir, org); !moved.ok()) {
    // Set before the error is looked at, so a rotation lost to another owner is owed too, only
    // without a log line.
    SetOwed(dir, org, true);
    if (base::Is(moved.error(), ErrAnotherOwner)) return;
    base::Logf("[sync] realm: the plan's next generation after {} (the upkeep tries again): {}",
               after, moved.error().Text());
    return;
  }
  // MoveOn has cleared the owed mark and a failure here does not set it again, since another
  // rotation would add a generation rather than finish this one.
  if (auto finished = FinishRotation(person, dir, org); !finished.ok()) {
    base::Logf("[sync] realm: carrying the plan's generation through (the upkeep tries again): {}",
               finished.error().Text());
  }
}

bool RotationOwed(const std::string& dir, const std::string& org) {
  std::lock_guard lock(owed_mu);
  return owed->contains({dir, org});
}

}  // namespace tavry::orgs

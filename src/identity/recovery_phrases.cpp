/*
 * Creates, replaces and retires recovery phrases while keeping the saved person set and the slots
 * at the nodes in step. A new phrase goes to the nodes first and enters the saved set only once at
 * least one node has stored it. Retiring runs the other way: the set is edited first, and the
 * slots are dropped afterwards with the records as they stood before the edit. RetireForRevocation
 * and DropRetired are those two halves kept apart, so that a caller can run the first inside an
 * edit of its own. Slot drops report nothing back, so a node that fails there does not undo the
 * edit.
 */
#include "identity/recovery_phrases.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "failure/failure.h"
#include "identity/person_devices.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "identity/recovery_node.h"
#include "identity/recovery_requests.h"
#include "identity/vault_in_person_set.h"
#include "vsync/person/recovery_keys.h"
#include "vsync/person/recovery_words.h"

namespace tavry::identity {
namespace {

// Puts `phrase` back into the set retired at `at`, which leaves the record no writer seeds.
void Retire(vsync::PersonSet& set, vsync::RecoveryPhrase phrase, int64_t at) {
  // `phrase` is a copy, so the caller's record stays as it was when live and can still be used to
  // drop the slot.
  phrase.retired_at = at;
  set.PutPhrase(phrase);
}

struct Stored {
  bool anywhere = false;
  std::optional<base::Error> last;  // "node: error" of the last failure
  size_t outdated = 0;              // claims refused by nodes that predate phrases
};

// Claims the new phrase and stores this device's part of `set` at each node in turn.
Stored StoreEverywhere(reconcile::PersonContext& person, const std::vector<RecoveryNode>& nodes,
                       const vsync::PhraseKeys& keys, const vsync::RecoveryPhrase& record,
                       const vsync::DeviceID& self, const vsync::PersonSet& set) {
  Stored stored;
  auto remember = [&](const RecoveryNode& node, const base::Error& err) {
    stored.last = base::Error::Wrap(node.String() + ": ", err);
  };
  for (const RecoveryNode& node : nodes) {
    // The claim comes before the part, and a node that refuses it is not sent one. A failure moves
    // on to the next node instead of ending the loop, since a single node that stores the part is
    // enough.
    if (auto claimed = ClaimPhrase(node, keys, record); !claimed.ok()) {
      base::Logf("[recovery] the phrase was not claimed at {}: {}", node.String(),
                 claimed.error().Text());
      remember(node, claimed.error());
      // Counts refused claims alone. A node that accepted the claim but failed to store the part
      // is not outdated.
      if (base::Is(claimed.error(), ErrNodePredates)) ++stored.outdated;
      continue;
    }
    if (auto put = PutPhrasePart(person, node, record, self, set); !put.ok()) {
      base::Logf("[recovery] this device's part was not stored at {}: {}", node.String(),
                 put.error().Text());
      remember(node, put.error());
      continue;
    }
    // The empty text records a success, which the status then reports as a node that keeps the
    // phrase.
    person.recovery_book().NoteOutcome(record.address, node.node, "");
    stored.anywhere = true;
  }
  return stored;
}

base::Error StoredNowhere(const Stored& stored, size_t nodes) {
  // `last` holds just the most recent failure, so with several nodes the error names the last one
  // that failed. The fallback serves a run in which no node was tried.
  const base::Error err = base::Error::Wrap("the recovery phrase could not be stored anywhere: ",
                                            stored.last.value_or(ErrNoRecoveryNode));
  // The code is added when all nodes refused as outdated. With two nodes, one outdated and one
  // unreachable, the count is 1 of 2 and the error stays uncoded, because trying again later could
  // succeed.
  if (stored.outdated == nodes) return failure::Wrap("recovery.node-outdated", err);
  return err;
}

}  // namespace

std::vector<vsync::PubKey> LiveAddresses(const vsync::PersonSet& set) {
  std::vector<vsync::PubKey> out;
  for (const vsync::RecoveryPhrase& p : set.phrases) {
    if (p.Live()) out.push_back(p.address);
  }
  return out;
}

base::Result<std::string> EnableRecovery(reconcile::PersonContext& person, bool replace) {
  base::Result<std::string> dir = person.IdentityDir();
  if (!dir.ok() || dir->empty() || !HasPerson(person)) return ErrNoPersonForPhrase;
  RefreshPersonEverywhere(person, *dir);
  TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, LoadPersonSetLocked(person, *dir));
  const std::vector<RecoveryNode> nodes = RecoveryNodes(person, set);
  if (nodes.empty()) return ErrNoRecoveryNode;
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile self, LoadOrInitPersonDevice(*dir));
  const std::string words = vsync::NewPhrase();
  TAVRY_ASSIGN_OR_RETURN(vsync::PhraseKeys keys, vsync::PhraseKeysFromPhrase(words));
  TAVRY_ASSIGN_OR_RETURN(
      vsync::RecoveryPhrase record,
      keys.NewRecord(base::NowUnixMillis(), cloudproto::DeviceID{self.device_id}));
  // The new record goes into a clone, so the part sent to the nodes already lists the phrase while
  // the saved set stays untouched until a node has stored it.
  vsync::PersonSet part = CloneSet(set);
  part.PutPhrase(record);
  const Stored stored = StoreEverywhere(person, nodes, keys, record, self.device_id, part);
  if (!stored.anywhere) return StoredNowhere(stored, nodes.size());

  std::vector<vsync::RecoveryPhrase> retired;
  std::optional<base::Key32> legacy;
  TAVRY_ASSIGN_OR_RETURN(UpdatedSet updated,
                         UpdatePersonSet(person, *dir, [&](vsync::PersonSet& s) {
                           // Resetting the captures first keeps them right should the edit run
                           // more than once. The edit works on `s`, not on the `set` loaded before
                           // the network requests, so changes saved in the meantime are kept.
                           retired.clear();
                           legacy.reset();
                           if (replace) {
                             for (const vsync::RecoveryPhrase& p : s.LivePhrases()) {
                               // Keeps the record as it is before Retire, for the slot drops
                               // below.
                               retired.push_back(p);
                               Retire(s, p, record.created_at);
                             }
                           }
                           // Runs whether or not `replace` is set: a phrase takes over from a
                           // first-version seed in both cases. A seed that is already zero leaves
                           // `legacy` empty, so no drop is sent.
                           if (s.recovery && !s.recovery->seed.IsZero()) {
                             legacy = s.recovery->seed;
                             s.recovery = vsync::PersonRecovery{{}, record.created_at};
                           }
                           // Has to follow the retiring loop, which would otherwise find the new
                           // phrase live and retire it too.
                           s.PutPhrase(record);
                           return true;
                         }));
  // Lists the nodes again from the saved set, whose vault entries may differ from those loaded at
  // the start.
  const std::vector<RecoveryNode> now_nodes = RecoveryNodes(person, updated.set);
  for (const vsync::RecoveryPhrase& p : retired) DropPhraseSlot(now_nodes, p);
  if (legacy) DropRecovery(now_nodes, *legacy);
  PublishPersonEverywhere(person, *dir);
  return words;
}

base::Result<void> RetireRecoveryPhrase(reconcile::PersonContext& person, const std::string& id) {
  base::Result<std::string> dir = person.IdentityDir();
  if (!dir.ok() || dir->empty()) return ErrNoPersonSetToEdit;
  // Malformed ids are turned away before the set is opened for editing. 64 hex digits give 32
  // bytes; 63 digits or a non-hex character end here.
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(id);
  if (!bytes || bytes->size() != 32) return ErrNoSuchPhrase;
  vsync::PubKey address;
  std::copy(bytes->begin(), bytes->end(), address.begin());
  std::optional<vsync::RecoveryPhrase> found;
  TAVRY_ASSIGN_OR_RETURN(UpdatedSet updated,
                         UpdatePersonSet(person, *dir, [&](vsync::PersonSet& set) {
                           found.reset();
                           for (const vsync::RecoveryPhrase& p : set.phrases) {
                             // Requiring a live phrase means a second call with the same id gets
                             // ErrNoSuchPhrase and leaves the first retirement time alone.
                             if (p.address == address && p.Live()) found = p;
                           }
                           if (!found) return false;
                           Retire(set, *found, base::NowUnixMillis());
                           return true;
                         }));
  if (!found) return ErrNoSuchPhrase;
  DropPhraseSlot(RecoveryNodes(person, updated.set), *found);
  PublishPersonEverywhere(person, *dir);
  return base::Ok();
}

RetiredRecovery RetireForRevocation(vsync::PersonSet& set, int64_t now,
                                    const std::vector<vsync::PubKey>* held) {
  RetiredRecovery retired;
  for (const vsync::RecoveryPhrase& p : set.LivePhrases()) {
    // A null `held` and an empty one are opposites: null retires all live phrases, an empty list
    // retires none. With A and B live and `held` naming A, B stays live.
    if (held != nullptr && std::find(held->begin(), held->end(), p.address) == held->end()) {
      continue;
    }
    retired.phrases.push_back(p);
    Retire(set, p, now);
  }
  // Not subject to `held`: a non-zero first-version seed is zeroed in either case, and its old
  // value is kept for DropRecovery.
  if (set.recovery && !set.recovery->seed.IsZero()) {
    retired.legacy = set.recovery->seed;
    set.recovery = vsync::PersonRecovery{{}, now};
  }
  return retired;
}

void DropRetired(const reconcile::PersonContext& person, const vsync::PersonSet& set,
                 const RetiredRecovery& retired) {
  // With nothing retired there are no requests and no log line, so callers can call this after any
  // edit.
  if (retired.Empty()) return;
  const std::vector<RecoveryNode> nodes = RecoveryNodes(person, set);
  for (const vsync::RecoveryPhrase& p : retired.phrases) DropPhraseSlot(nodes, p);
  if (retired.legacy) DropRecovery(nodes, *retired.legacy);
  base::Logf(
      "[recovery] a device was revoked: {} phrase(s) it may know are retired; make a new phrase",
      retired.phrases.size());
}

}  // namespace tavry::identity

/*
 * Brings the recovery data kept at the nodes in line with the local person set. InstallRecovery
 * puts PublishRecovery behind the person's publish hook; that call gathers the set, this device's
 * ID and the nodes, then hands each live phrase to PublishPhrase. The recovery book carries state
 * from one run to the next: a fingerprint noted there makes later runs skip that node until the
 * fingerprint changes.
 */
#include "identity/recovery_publish.h"

#include "base/log.h"
#include "identity/node_backoff.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/recovery_requests.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::identity {

void PublishPhrase(reconcile::PersonContext& person, const std::vector<RecoveryNode>& nodes,
                   const vsync::PersonSet& set, const vsync::RecoveryPhrase& phrase,
                   const vsync::DeviceID& self) {
  const vsync::Hash32 fp = vsync::RecoveryFingerprint(phrase, set);
  reconcile::RecoveryBook& book = person.recovery_book();
  // These pointers lead into `nodes`, which must stay unchanged until the second loop ends.
  std::vector<const RecoveryNode*> listed;
  for (const RecoveryNode& node : nodes) {
    if (!book.Published(PublishedKey(node.node, phrase.address), fp)) listed.push_back(&node);
  }
  for (const RecoveryNode* node : listed) {
    base::Result<void> put = PutPhrasePart(person, *node, phrase, self, set);
    // A resting node leaves no outcome and no fingerprint, so the next publication tries it again.
    if (!put.ok() && base::Is(put.error(), ErrNodeResting)) continue;
    // The refusal is told apart by its exact text, so kNothingClaimed has to match the node's
    // answer to the letter.
    if (!put.ok() && put.error().Text() == kNothingClaimed) {
      // Only the words can claim a slot; trying again before the set moves would not help.
      book.NotePublished(PublishedKey(node->node, phrase.address), fp);
      continue;
    }
    // One retry at most; if the rotation fails, the first put's error is the one reported.
    if (!put.ok() && phrase.PrevWriterKey() && RotateAt(*node, phrase).ok()) {
      put = PutPhrasePart(person, *node, phrase, self, set);
    }
    book.NoteOutcome(phrase.address, node->node, put.ok() ? "" : put.error().Text());
    if (!put.ok()) {
      base::Logf("[recovery] this device's part was not stored at {}: {}", node->String(),
                 put.error().Text());
      continue;
    }
    book.NotePublished(PublishedKey(node->node, phrase.address), fp);
  }
}

void PublishRecovery(reconcile::PersonContext& person, const std::string& dir) {
  auto set = PeekPersonSetLocked(person, dir);
  if (!set.ok()) return;
  // A device without its key file is in no set yet; making one here would race the pairing or
  // recovery that makes it.
  const std::optional<vsync::DeviceID> self = ReadPersonDeviceID(dir);
  if (!self) return;
  const vsync::PersonDevice* rec = (*set)->Device(*self);
  if (rec == nullptr || rec->revoked_at != 0) return;
  const std::vector<RecoveryNode> nodes = RecoveryNodes(person, **set);
  const std::vector<vsync::RecoveryPhrase> live = (*set)->LivePhrases();
  for (const vsync::RecoveryPhrase& phrase : live) {
    PublishPhrase(person, nodes, **set, phrase, *self);
  }
  if (live.empty() && (*set)->recovery && !(*set)->recovery->seed.IsZero()) {
    PublishLegacyRecovery(person, nodes, **set, (*set)->recovery->seed);
  }
}

void InstallRecovery(reconcile::PersonHooks& hooks, reconcile::PersonContext& person) {
  // The hook holds a reference, so `person` must outlive it.
  hooks.publish_recovery = [&person](const std::string& dir) { PublishRecovery(person, dir); };
}

}  // namespace tavry::identity

// The person mailbox: each device keeps a slot at the person's nodes in which it leaves the whole
// person set sealed to each of the person's other live devices, and reads the others' slots for
// what they left for it. It carries the set between the person's devices without a live session,
// while no vault is open too.
//
//   StartPersonMailbox(person);        // at start: a round at once, then every 15 min
//   PersonMailboxFast(person, 5min);   // every 10 s for a while
//   KickPersonMailbox(person);         // one round soon
//
// A device's slot is at vsync::RecoveryAddress of its person-level signing key, and holds one
// body of at most 1,048,576 bytes (vsync::EncodeMailbox). A node is asked to store a body only
// when its content stamp (the recipients and the set's fingerprint) differs from the one that
// node last accepted in this process, so an idle person costs the sealing, one comparison per
// node and one "get" per other device and node each round. Every exchange passes the nodes'
// back-off (node_backoff.h).
//
// Thread safety: any thread; the rounds run on the context's one mailbox task and never overlap.
#ifndef TAVRY_IDENTITY_PERSON_MAILBOX_H_
#define TAVRY_IDENTITY_PERSON_MAILBOX_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "reconcile/coordinator/person_context.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

// The node's limit on a slot body.
inline constexpr size_t kMaxMailboxBody = 1048576;

// Starts the context's mailbox task: each round runs PersonMailboxRound on PersonDir and then
// the personal_rounds hook. Later calls do nothing.
void StartPersonMailbox(reconcile::PersonContext& person);
// Rounds every 10 s from now until `how_long` passed, and one at once.
void PersonMailboxFast(reconcile::PersonContext& person, std::chrono::milliseconds how_long);
// One round soon; a wake already pending absorbs this one.
void KickPersonMailbox(reconcile::PersonContext& person);
// Forgets every node's rest, then KickPersonMailbox.
void SyncPersonMailboxNow(reconcile::PersonContext& person);

// The identity folder when it holds a person ("user.json"); empty otherwise.
std::string PersonDir(const reconcile::PersonContext& person);

// One round on `dir`: this device's slot written where needed, the others' read and merged in
// ("the person mailbox"); whether the set changed.
bool PersonMailboxRound(reconcile::PersonContext& person, const std::string& dir);
void WritePersonMailbox(reconcile::PersonContext& person, const std::string& dir,
                        const vsync::DeviceFile& dev);
// The sets the other devices left for `dev`, each as it opened; one may come from several nodes.
std::vector<vsync::PersonSet> ReadPersonMailbox(reconcile::PersonContext& person,
                                                const std::string& dir,
                                                const vsync::DeviceFile& dev);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_MAILBOX_H_

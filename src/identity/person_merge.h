// Taking in the person sets that the person's other devices send (by the person hello or the
// person mailbox), and publishing the set everywhere after a saved change.
//
//   if (MergePersonSetsAt(person, dir, {theirs}, "the person mailbox")) ...   // saved, told
//
// A merge writes "person.json" at most once per call and logs one line saying what changed. It
// takes up roots this device lacked (every open vault then reloads its identity) and hands the
// merged set to every open vault of the folder. This device's record keeps the vault devices
// this device says it uses: another device's edit of them is put back and stamped later. A merge
// that brings a revocation retires the phrases this device held live before it
// (recovery_phrases.h) and drops their slots.
//
// Thread safety: any thread; the person lock is held only around the edit and list copies.
#ifndef TAVRY_IDENTITY_PERSON_MERGE_H_
#define TAVRY_IDENTITY_PERSON_MERGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

// Merges `sets` in order into the set of `dir`; whether the set changed and was saved. Failures
// are logged ("[person] merging what another device says: ...") and give false.
bool MergePersonSetsAt(reconcile::PersonContext& person, const std::string& dir,
                       const std::vector<vsync::PersonSet>& sets, std::string_view via);

// A deep copy by encoding and decoding; an empty set when either fails.
vsync::PersonSet CloneSet(const vsync::PersonSet& set);

// Adds the set's roots to "user.json" of `dir`; when one was new, every open vault of the
// person reloads its identity. Failures are logged.
void AdoptRootsFromSetIn(reconcile::PersonContext& person, const std::string& dir,
                         const vsync::PersonSet& set);

// What follows every saved change of the set of `dir`: the windows are told, every open vault of
// the folder publishes on a counted task of its own, the recovery parts are written (coalesced
// per folder) and the person mailbox is woken.
void PublishPersonEverywhere(reconcile::PersonContext& person, const std::string& dir);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_MERGE_H_

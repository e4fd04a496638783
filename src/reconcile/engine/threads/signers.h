// Who signed what in a note's comment threads. Every claim a thread makes of its author ("by",
// the resolver, a reaction's person, a decision's decider) is only what some device wrote; the
// change that carries each op names who signed it, and that is what the views and decisions
// trust.
//
//   Signers signers = SignersOf(doc, threads, note, lookup);
//   auto who = signers.find(OpKey(thread.made));   // the signer of the thread's opening
//
// An op key is the op's actor in lower-case hex, "@", its counter in decimal; an absent op
// (counter 0) has the key "". The actor index takes no part, so keys agree across documents.
//
// Thread safety: pure functions; `lookup` is called on the caller's thread.
#ifndef TAVRY_RECONCILE_ENGINE_THREADS_SIGNERS_H_
#define TAVRY_RECONCILE_ENGINE_THREADS_SIGNERS_H_

#include <absl/container/flat_hash_map.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "notedoc/comments.h"
#include "vsync/changes/envelope.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// Op key to the signing user's id, 32 lower-case hex digits. An op whose signer is unknown,
// attested only, or the zero user has no entry.
using Signers = absl::flat_hash_map<std::string, std::string>;

// The author index entry of one stored change of a note, when one is recorded.
using AuthorLookup =
    std::function<std::optional<vsync::Attribution>(const vsync::NoteID&, const vsync::Hash32&)>;

// Whether two ids name the same person; built for one view or one decision.
using SamePersonTest = std::function<bool(std::string_view, std::string_view)>;

// The change that recorded a suggestion's decision, and who signed it.
struct SignedState {
  vsync::Hash32 hash{};
  vsync::Attribution by;
};

std::string OpKey(const crdt::ExId& op);

// Every op that made or changed the threads: the opening, the last resolution, the proposal's,
// and each comment's making, text, gone mark and reactions. Absent ops are left out. The op of a
// decision is not among them (StateSigner traces it).
std::vector<crdt::ExId> ThreadOps(const std::vector<notedoc::Thread>& threads);

Signers SignersOf(const crdt::Doc& doc, const std::vector<notedoc::Thread>& threads,
                  const vsync::NoteID& note, const AuthorLookup& lookup);

// The signer of the suggestion's decision: every op of its state written by one and the same
// change, recorded by a signer that is not attested and not the zero user. None otherwise, also
// for an open suggestion.
std::optional<SignedState> StateSigner(const crdt::Doc& doc, const notedoc::Suggestion& suggestion,
                                       const vsync::NoteID& note, const AuthorLookup& lookup);

// Whether the signer of a suggestion's decision was allowed to make it: "withdrawn" only by the
// thread's proposer (by `same`), any other state by someone `may_write` allows.
bool MayDecide(std::string_view state, const SamePersonTest& same, const notedoc::Thread& thread,
               const SignedState& signed_state,
               const std::function<bool(const SignedState&)>& may_write);

// The user id as comments name people: 32 lower-case hex digits.
std::string UserHex(const vsync::UserID16& user);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_THREADS_SIGNERS_H_

// Tracing the ops of comment threads to the changes that carry them and to who signed those.
#include "reconcile/engine/threads/signers.h"

#include "base/crypto.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile {
namespace {

// Absent ops are dropped here, so callers can pass fields such as gone_op or resolved_op without
// testing them.
void Collect(const crdt::ExId& op, std::vector<crdt::ExId>& into) {
  if (op.counter != 0) into.push_back(op);
}

// The signer a change's author index entry names: not attested and not the zero user.
std::optional<vsync::Attribution> SignedBy(const vsync::NoteID& note, const crdt::ChangeHash& h,
                                           const AuthorLookup& lookup) {
  // An empty std::function throws when called, so a missing lookup has to be caught before the
  // call. The zero hash names no change to look up.
  if (h == crdt::ChangeHash{} || !lookup) return std::nullopt;
  std::optional<vsync::Attribution> who = lookup(note, h.bytes);
  if (!who || who->attested || who->user == vsync::UserID16{}) return std::nullopt;
  return who;
}

}  // namespace

std::string UserHex(const vsync::UserID16& user) { return base::Hex(user); }

std::string OpKey(const crdt::ExId& op) {
  if (op.counter == 0) return "";
  return op.actor.Hex() + "@" + std::to_string(op.counter);
}

std::vector<crdt::ExId> ThreadOps(const std::vector<notedoc::Thread>& threads) {
  std::vector<crdt::ExId> ops;
  for (const notedoc::Thread& t : threads) {
    Collect(t.made, ops);
    Collect(t.resolved_op, ops);
    if (t.suggestion) {
      for (const crdt::ExId& op : t.suggestion->proposal_ops) Collect(op, ops);
    }
    for (const notedoc::Comment& c : t.comments) {
      Collect(c.made, ops);
      Collect(c.text_op, ops);
      Collect(c.gone_op, ops);
      for (const notedoc::Reaction& r : c.reactions) Collect(r.op, ops);
    }
  }
  return ops;
}

Signers SignersOf(const crdt::Doc& doc, const std::vector<notedoc::Thread>& threads,
                  const vsync::NoteID& note, const AuthorLookup& lookup) {
  const std::vector<crdt::ExId> ops = ThreadOps(threads);
  // The answers pair with ops by index: changes[i] is taken as the change that carries ops[i].
  const std::vector<crdt::ChangeHash> changes = doc.ChangesOfOps(ops);
  // A change carries several ops, and a note's threads come from few devices.
  absl::flat_hash_map<crdt::ChangeHash, std::string> signer_of;
  absl::flat_hash_map<crdt::ActorId, std::string> actor_hex;
  Signers signers;
  signers.reserve(ops.size());
  for (size_t i = 0; i < ops.size() && i < changes.size(); ++i) {
    // A change without a signer is remembered too, as an empty string, so five ops of one change
    // cost one lookup either way. The iterator holds only until the next insert into signer_of.
    auto [known, fresh] = signer_of.try_emplace(changes[i]);
    if (fresh) {
      if (auto who = SignedBy(note, changes[i], lookup)) known->second = UserHex(who->user);
    }
    if (known->second.empty()) continue;
    auto [hex, added] = actor_hex.try_emplace(ops[i].actor);
    if (added) hex->second = ops[i].actor.Hex();
    // The key must be spelled as OpKey spells it, or callers' finds miss: counter 7 of an actor
    // "ab..." gives "ab...@7". ThreadOps left out counter 0, so the key "" is never stored.
    signers[hex->second + "@" + std::to_string(ops[i].counter)] = known->second;
  }
  return signers;
}

std::optional<SignedState> StateSigner(const crdt::Doc& doc, const notedoc::Suggestion& suggestion,
                                       const vsync::NoteID& note, const AuthorLookup& lookup) {
  if (!suggestion.state_ops) return std::nullopt;
  std::vector<crdt::ExId> ops;
  for (const crdt::ExId& op : *suggestion.state_ops) Collect(op, ops);
  if (ops.empty()) return std::nullopt;
  const std::vector<crdt::ChangeHash> changes = doc.ChangesOfOps(ops);
  // With differing counts an op could not be paired with its change, so the decision counts as
  // unsigned.
  if (changes.size() != ops.size()) return std::nullopt;
  // A state put together from several changes may mix one signer's decision with another's.
  for (const crdt::ChangeHash& h : changes) {
    // Changes A, A pass; A, B end here, even when one user signed both.
    if (h != changes.front()) return std::nullopt;
  }
  std::optional<vsync::Attribution> who = SignedBy(note, changes.front(), lookup);
  if (!who) return std::nullopt;
  return SignedState{changes.front().bytes, *std::move(who)};
}

bool MayDecide(std::string_view state, const SamePersonTest& same, const notedoc::Thread& thread,
               const SignedState& signed_state,
               const std::function<bool(const SignedState&)>& may_write) {
  // A withdrawal asks only `same`, so the proposer needs no write right, and having that right
  // lets no one else withdraw. An empty `same` or `may_write` denies.
  if (state == "withdrawn") return same && same(UserHex(signed_state.by.user), thread.by);
  return may_write && may_write(signed_state);
}

}  // namespace tavry::reconcile

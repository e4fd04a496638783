// The scope tree: the held keys completed with every child scope a visited scope's membership
// document lists, each child's keys derived from its parent's.
//
//   HeldKeys tree = ResolveScopeTree(docs, *ring, held_without_home);
//   NoteScopeTree(held_without_home, tree);   // logs how many were derived
//
// The walk starts at the home, at the master scope when the ring holds the vault master key
// (whose children the home document lists apart, as derived under the master key), and at every
// held scope, and visits no further scope once more than kScopeTreeCap were
// visited, so a document listing children without end cannot hold the refresh.
//
// Thread safety: pure over the store and ring the caller hands in.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SCOPE_TREE_H_
#define TAVRY_MEMBERSHIP_SCOPES_SCOPE_TREE_H_

#include <cstdint>
#include <map>
#include <optional>

#include "crdt/doc.h"
#include "membership/scopes/scope_keys_file.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::membership {

inline constexpr size_t kScopeTreeCap = 4096;

// `held` (the home left out) plus every child reached: each gets its parent, the parent's vault
// when it names none, its generations merged in (the higher parent generation wins), the keys of
// those generations derived from the parent's key at the parent generation (the ones it holds
// kept) and its current generation raised to its highest key. A child none of whose keys can be
// derived is entered all the same, without keys. A document that does not load lists nothing; a
// child id that does not parse, or names the home, the master scope or the listing scope itself,
// is passed over; so is a generation whose parent key this device cannot find. For a scope held
// directly a listing counts only for the generations its own document records under the listing
// parent (`parent` and `under`); a listing that counts for none leaves it as held. A child keeps
// the first parent the walk (the home's side first) finds listing it with a listing that counts:
// a second listing, as a cycle makes, changes nothing.
HeldKeys ResolveScopeTree(vsync::DocStore& docs, const vsync::Keyring& ring, const HeldKeys& held);
// ResolveScopeTree, without the children it derived no key for, walked again, with the keys found
// so far installed in `ring` (note generations
// `gens`, the installed ones when null), for as long as the tree grows: a scope a walk derives
// opens its own document, and so lists its children, only once its key is in the ring. At most
// `max_walks` walks (each walk past the first needs a scope document the one before could not
// open); the ring is left holding the tree, for the caller to install its set over.
inline constexpr int kMaxTreeWalks = 16;
HeldKeys ResolveWholeScopeTree(vsync::DocStore& docs, vsync::Keyring& ring, const HeldKeys& held,
                               const std::map<vsync::NoteID, uint16_t>* gens,
                               int max_walks = kMaxTreeWalks);
// Logs "[scopes] %d scope(s) derived from keys this device already holds" when `tree` holds more
// scopes than `held`.
void NoteScopeTree(const HeldKeys& held, const HeldKeys& tree);

// A child's key at `gen` derived from its parent's key at the parent's current generation, with
// that parent generation; none when `ring` does not hold the parent's current key.
struct DerivedKey {
  uint16_t parent_gen = 0;
  base::Key32 key;
};
std::optional<DerivedKey> DeriveNextScopeKey(const vsync::Keyring& ring,
                                             const vsync::ScopeID& parent, uint16_t gen,
                                             const vsync::ScopeID& scope);
// The parent's box public key: of its current key when `ring` holds it, else the one the child's
// membership document `doc` records under the highest parent generation; none without either.
std::optional<vsync::PubKey> ParentBoxFor(const vsync::Keyring& ring, const crdt::Reader& doc,
                                          const vsync::ScopeID& parent);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_TREE_H_

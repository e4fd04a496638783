// The scope set: which shared scopes this device holds with which keys, which notes a scope
// other than the home owns, the opened keys of carried notes and the key generation of every
// home-owned note carried into scopes, built from the held keys and the scopes' membership
// documents and installed whole in the keyring.
//
//   BuildScopeSet(docs, *ring, held_without_home, NoteGenerationsIn(docs), claims);
//   bool gained = GainedScopeGens(before, *ring);   // a generation the ring did not hold
//
// Only the readings of unchanged documents are kept (ScopeReadings); the set is built afresh.
//
// Thread safety: the functions are safe to call from any thread; installs into the keyring are
// atomic replacements, and the caller orders concurrent builds.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SCOPE_SET_H_
#define TAVRY_MEMBERSHIP_SCOPES_SCOPE_SET_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "membership/scopes/scope_keys_file.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::membership {

// Scope id to the generations its keys hold.
using HeldGens = std::map<vsync::ScopeID, std::set<uint16_t>>;
// Note id to the key generation of a home-owned note carried into scopes.
using NoteGens = std::map<vsync::NoteID, uint16_t>;

// The keys to try on a sealed note key: the current generation's first (when held), then the
// others from the highest generation down.
std::vector<base::Key32> GenerationsOf(const vsync::ScopeKeys& keys);
HeldGens HeldScopeGens(const vsync::Keyring& ring);
// Whether the ring now holds a scope generation that `before` lacks.
bool GainedScopeGens(const HeldGens& before, const vsync::Keyring& ring);

// The live entries of a membership document's carried notes whose key is a note id; those of
// kind "asset" only when `with_assets`. In no fixed order.
std::vector<vsync::NoteID> LiveScopeEntries(const crdt::Reader& manifest, bool with_assets);
// The scope's membership, profiles, purge log and derived text documents, in that order.
std::array<vsync::NoteID, 4> ScopeOwnDocs(const vsync::ScopeID& scope);
// The generations above 0 of the home membership document's notes; none when it does not load
// or records none.
std::optional<NoteGens> NoteGenerationsIn(vsync::DocStore& docs);

// Who decides a note's owner when scopes claim it. A claim on a note the store does not hold
// yet counts, the smallest claiming id among several. A note the store holds keeps its current
// owner (the home when none) unless `may_move` lets the claiming scope take it and the scope's
// document hands a key (one its keys open) for the note; refused claims are logged.
struct OwnerClaims {
  std::function<bool(const vsync::NoteID& note)> held;
  // `claimant` may be 16 bytes that name no held scope; `current` is the home for home notes.
  std::function<bool(const vsync::ScopeID& claimant, const vsync::NoteID& note,
                     const vsync::ScopeID& current)>
      may_move;
};

// What one scope's membership document gives the scope set: its owner claims and the note keys
// its candidate keys open. Kept per scope for as long as the document's heads and the scope's
// keys stay the same, so a refresh that finds nothing changed neither reads the document nor
// opens a key again.
class ScopeReadings {
 public:
  struct Reading {
    std::string heads;
    std::vector<base::Key32> candidates;
    std::vector<std::pair<vsync::NoteID, vsync::ScopeID>> claims;
    std::vector<std::tuple<vsync::NoteID, uint32_t, base::Key32>> wraps;
    std::vector<vsync::NoteID> keyed;  // the notes of `wraps`, sorted, each once
  };
  // The reading of `manifest` for `scope`, the kept one while heads and keys are the same.
  std::shared_ptr<const Reading> Get(const vsync::ScopeID& scope, const vsync::ScopeID& home,
                                     const crdt::Doc& manifest, const vsync::ScopeKeys& keys);

 private:
  base::Mutex mu_;
  std::map<vsync::ScopeID, std::shared_ptr<const Reading>> kept_ ABSL_GUARDED_BY(mu_);
};

// Installs the held keys (the home left out) with `gens` in the ring, then the scope set built
// from them: owners as `claims` decide, and every live carried note's sealed keys that one of
// its scope's candidate keys opens. A scope whose document does not load stays with its keys
// and contributes nothing else. `readings` null: every document is read afresh.
void BuildScopeSet(vsync::DocStore& docs, vsync::Keyring& ring, const HeldKeys& held,
                   const std::optional<NoteGens>& gens, const OwnerClaims& claims,
                   ScopeReadings* readings = nullptr);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_SET_H_

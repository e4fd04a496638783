// Which scope owns a note, a scope's key at a generation (held or derived through its parents),
// and the content keys chunks are sealed and opened with.
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

// A chain reaches at most this many parents above the scope first asked for, so a loop of parents
// ends as "not found".
constexpr int kMaxParents = 16;

// Whether `note` is one of the reserved documents of `scope`.
bool IsDocOfScope(const NoteID& note, const ScopeID& scope) {
  // The prefix selects the kind, and the full id is computed only for that kind. The first
  // matching prefix settles the answer, so kinds must have distinct prefixes.
  for (const ScopeDocKind& kind : kScopeDocKinds) {
    const std::array<uint8_t, 8> prefix = ScopeDocPrefix(kind.tag);
    if (std::equal(prefix.begin(), prefix.end(), note.begin())) {
      return ScopeDocID(kind.label, scope, prefix) == note;
    }
  }
  return false;
}

}  // namespace

// The set is edited in place before it is published, so hand over one that nobody else is reading.
void Keyring::SetScopes(std::shared_ptr<ScopeSet> set) {
  base::MutexLock lock(installs_->mu);
  InstallScopes(std::move(set));
}

// Callers hold installs_->mu, which keeps the load, change and store of a set from interleaving
// with another install.
void Keyring::InstallScopes(std::shared_ptr<ScopeSet> set) {
  if (set) {
    // Home keys live in home_, not in the scope map. Moving them out here makes HomeKeyAt the one
    // source for them and keeps the home scope out of JoinedScopes and scope_docs.
    if (auto it = set->scopes.find(file_.vault_id); it != set->scopes.end()) {
      SetHomeKeys(it->second);
      set->scopes.erase(it);
    }
    // emplace does not overwrite, so keys in the incoming set win and earlier additions only fill
    // gaps. This must precede the rebuild below, or added scopes would have no document entries.
    for (const auto& [scope, keys] : installs_->added) set->scopes.emplace(scope, keys);
    set->scope_docs.clear();
    for (const auto& [scope, keys] : set->scopes) {
      for (const ScopeDocKind& kind : kScopeDocKinds) {
        set->scope_docs.emplace(ScopeDocID(kind.label, scope, ScopeDocPrefix(kind.tag)), scope);
      }
    }
  }
  // Installed first: a claim closes only once the set that names its note's owner is in place.
  const std::shared_ptr<const ScopeSet> installed = set;
  scopes_.store(std::move(set));
  if (installed) claims_->Settle(installed->owner);
  BumpCapabilities();
}

// Replaces the scope keys but carries over owners and wraps from the installed set. A null
// note_gens keeps the current note generations, while an empty map clears them.
void Keyring::SetScopeKeys(std::map<ScopeID, ScopeKeys> scopes,
                           const std::map<NoteID, uint16_t>* note_gens) {
  base::MutexLock lock(installs_->mu);
  auto installed = this->LoadScopes();
  auto set = std::make_shared<ScopeSet>();
  set->scopes = std::move(scopes);
  set->owner = installed->owner;
  set->wraps = installed->wraps;
  set->note_gen = note_gens != nullptr ? *note_gens : installed->note_gen;
  InstallScopes(std::move(set));
}

// Adds only scopes not yet held; the home scope and existing entries are skipped, never updated.
// If nothing is new, no set is installed and the result is false.
bool Keyring::AddScopeKeys(const std::map<ScopeID, ScopeKeys>& scopes) {
  base::MutexLock lock(installs_->mu);
  // A full copy, because readers may still be using the published set.
  auto set = std::make_shared<ScopeSet>(*LoadScopes());
  bool added = false;
  for (const auto& [scope, keys] : scopes) {
    if (scope == file_.vault_id || !set->scopes.emplace(scope, keys).second) continue;
    // Remembered so that a later SetScopes or SetScopeKeys built without this scope does not drop
    // it.
    installs_->added.insert_or_assign(scope, keys);
    added = true;
  }
  if (added) InstallScopes(std::move(set));
  return added;
}

// Leaves the installed set as it is. From the next install on, a scope missing from the incoming
// set is no longer put back.
void Keyring::SettleAddedScopes() {
  base::MutexLock lock(installs_->mu);
  installs_->added.clear();
}

std::optional<ScopeKeys> Keyring::ScopeKeysFor(const ScopeID& scope) const {
  auto set = LoadScopes();
  auto it = set->scopes.find(scope);
  if (it == set->scopes.end()) return std::nullopt;
  return it->second;
}

std::vector<ScopeID> Keyring::JoinedScopes() const {
  std::vector<ScopeID> out;
  const std::shared_ptr<const ScopeSet> set = LoadScopes();  // outlives the loop
  for (const auto& [scope, keys] : set->scopes) out.push_back(scope);
  return out;
}

std::shared_ptr<const ScopeSet> Keyring::Scopes() const { return LoadScopes(); }

std::map<NoteID, ScopeID> Keyring::NoteOwners() const { return claims_->Over(LoadScopes()->owner); }

// Gives nothing for a document whose scope is not held, and also for the home scope's own
// documents, since scope_docs does not list them.
std::optional<ScopeID> Keyring::ScopeOfDoc(const NoteID& note) const {
  for (const ScopeDocKind& kind : kScopeDocKinds) {
    auto prefix = ScopeDocPrefix(kind.tag);
    if (!std::equal(prefix.begin(), prefix.end(), note.begin())) continue;
    auto set = LoadScopes();
    auto it = set->scope_docs.find(note);
    if (it == set->scope_docs.end()) return std::nullopt;
    return it->second;
  }
  return std::nullopt;
}

ScopeID Keyring::ScopeOf(const NoteID& note) const { return ScopeForIn(*LoadScopes(), note); }

// The order is the rule: a recorded owner beats a claim, a claim beats a reserved document id, and
// what is left belongs to the home scope. The answer is never empty, so code that needs a key asks
// KeyScopeIn, which can refuse.
ScopeID Keyring::ScopeForIn(const ScopeSet& set, const NoteID& note) const {
  if (auto it = set.owner.find(note); it != set.owner.end()) return it->second;
  if (std::optional<ScopeID> claimed = claims_->Find(note)) return *claimed;
  if (auto it = set.scope_docs.find(note); it != set.scope_docs.end()) return it->second;
  return file_.vault_id;
}

std::optional<ScopeID> Keyring::KeyScopeIn(const ScopeSet& set, const NoteID& note) const {
  ScopeID scope = ScopeForIn(set, note);
  if (scope != file_.vault_id || !IsScopeDoc(note)) return scope;
  // The home scope's own documents, and the master pseudo-scope's (which every holder of the home
  // key reads), are sealed under the home key. Any other scope's document falls to the home scope
  // only because its scope is not held here: the home key would seal it where no member of that
  // scope can read it, and would fail to open what its members sealed.
  if (IsDocOfScope(note, file_.vault_id) || IsDocOfScope(note, kMasterScope)) return scope;
  return std::nullopt;
}

std::optional<base::Key32> Keyring::ScopeKeyDeriving(uint16_t gen, int depth,
                                                     const ScopeID& scope) const {
  return ScopeKeyIn(*LoadScopes(), gen, depth, scope);
}

// Works on the one set passed in, so a chain of parents is followed through a single snapshot even
// if another set is installed meanwhile. A held key wins; otherwise the key is derived from the
// parent's.
std::optional<base::Key32> Keyring::ScopeKeyIn(const ScopeSet& set, uint16_t gen, int depth,
                                               const ScopeID& scope) const {
  if (IsMaster(scope)) {
    if (!has_master_) return std::nullopt;
    // The master pseudo-scope has just two values: with key_gen 3, generation 2 gives the previous
    // master and 3 the current one.
    if (gen < file_.key_gen) return has_prev_ ? std::optional(prev_) : std::nullopt;
    return master_;
  }
  if (scope == file_.vault_id) return HomeKeyAt(gen);
  auto it = set.scopes.find(scope);
  if (it == set.scopes.end()) return std::nullopt;
  const ScopeKeys& keys = it->second;
  if (auto held = keys.keys.find(gen); held != keys.keys.end()) return held->second;
  auto under = keys.under.find(gen);
  // Checked after the held lookup, so a scope at depth 16 can still answer from a held key but
  // cannot climb further. A zero parent marks the top of a chain.
  if (depth >= kMaxParents || IsZero(keys.parent) || under == keys.under.end()) {
    return std::nullopt;
  }
  // The parent has its own numbering: if under maps 5 to 2, the parent's key at generation 2 is
  // fetched, and the result is then derived for generation 5.
  auto parent_key = ScopeKeyIn(set, under->second, depth + 1, keys.parent);
  if (!parent_key) return std::nullopt;
  return ScopeDerive(kLabelPrefix, gen, *parent_key, scope);
}

std::optional<uint16_t> Keyring::ScopeGenNow(const ScopeID& scope) const {
  return ScopeGenIn(*LoadScopes(), scope);
}

std::optional<uint16_t> Keyring::ScopeGenIn(const ScopeSet& set, const ScopeID& scope) const {
  // The master has no counter of its own and follows the home generation.
  if (IsMaster(scope)) return has_master_ ? std::optional(HomeGenNow()) : std::nullopt;
  if (scope == file_.vault_id) return HomeGenNow();
  auto it = set.scopes.find(scope);
  if (it == set.scopes.end()) return std::nullopt;
  return it->second.gen;
}

std::optional<uint16_t> Keyring::ScopeGenFor(const NoteID& note) const {
  auto set = LoadScopes();
  std::optional<ScopeID> scope = KeyScopeIn(*set, note);
  if (!scope) return std::nullopt;
  return ScopeGenIn(*set, *scope);
}

std::vector<base::Key32> Keyring::ContentKeysAt(uint8_t kind, uint16_t scope_gen, uint16_t note_gen,
                                                const NoteID& note) const {
  return CandidatesIn(*LoadScopes(), kind, scope_gen, note_gen, note);
}

// Lists the keys worth trying in order: the scope's own, a wrapped key for exactly these two
// generations, then the home key for older scope documents. An empty list means that no key is
// available.
std::vector<base::Key32> Keyring::CandidatesIn(const ScopeSet& set, uint8_t kind,
                                               uint16_t scope_gen, uint16_t note_gen,
                                               const NoteID& note) const {
  std::vector<base::Key32> out;
  const std::optional<ScopeID> scope = KeyScopeIn(set, note);
  if (!scope) return out;
  if (auto key = ScopeKeyIn(set, scope_gen, 0, *scope)) {
    out.push_back(DeriveContentKey(kLabelPrefix, kind, note_gen, *key, note));
  }
  if (auto wraps = set.wraps.find(note); wraps != set.wraps.end()) {
    if (auto w = wraps->second.find(PackGen(scope_gen, note_gen)); w != wraps->second.end()) {
      out.push_back(w->second);
    }
  }
  // Builds that sealed a scope's document before holding the scope sealed it under the home key:
  // those records stay readable once the scope is held.
  if (*scope != file_.vault_id && set.scope_docs.count(note) > 0) {
    if (auto home = HomeKeyAt(scope_gen)) {
      out.push_back(DeriveContentKey(kLabelPrefix, kind, note_gen, *home, note));
    }
  }
  return out;
}

// Takes the first candidate, which is the key derived from the scope when there is one; without
// it, a wrapped key can come first.
std::optional<base::Key32> Keyring::NoteKeyAt(uint16_t scope_gen, uint16_t note_gen,
                                              const NoteID& note) const {
  auto keys = ContentKeysAt(1, scope_gen, note_gen, note);
  if (keys.empty()) return std::nullopt;
  return keys.front();
}

// Uses the scope's current generation and no note generation. Wrapped note keys are not consulted,
// so an asset needs the scope's key itself.
std::optional<Keyring::GenKeyFound> Keyring::AssetKeyFor(const NoteID& asset) const {
  auto set = LoadScopes();
  std::optional<ScopeID> scope = KeyScopeIn(*set, asset);
  if (!scope) return std::nullopt;
  auto gen = ScopeGenIn(*set, *scope);
  if (!gen) return std::nullopt;
  auto key = ScopeKeyIn(*set, *gen, 0, *scope);
  if (!key) return std::nullopt;
  return GenKeyFound{*gen, AssetKey(kLabelPrefix, *key, asset)};
}

std::optional<Keyring::SealKey> Keyring::SealKeyFor(const NoteID& note) const {
  return SealKeyIn(*LoadScopes(), note);
}

// Generation and key come from the same set, so a concurrent install cannot pair a new generation
// number with an old scope key.
std::optional<Keyring::SealKey> Keyring::SealKeyIn(const ScopeSet& set, const NoteID& note) const {
  uint16_t note_gen = 0;
  if (auto it = set.note_gen.find(note); it != set.note_gen.end()) note_gen = it->second;
  std::optional<ScopeID> scope = KeyScopeIn(set, note);
  if (!scope) return std::nullopt;
  if (auto gen = ScopeGenIn(set, *scope)) {
    if (auto key = ScopeKeyIn(set, *gen, 0, *scope)) {
      return SealKey{*gen, note_gen, NoteKey(kLabelPrefix, note_gen, *key, note)};
    }
  }
  // Without the scope's key, a wrapped note key can still seal. The note generation looked up
  // above is not used here, as the wrap carries its own pair.
  auto wraps = set.wraps.find(note);
  if (wraps == set.wraps.end() || wraps->second.empty()) return std::nullopt;
  // The last entry has the highest packed value, so the scope generation counts before the note
  // generation. Scope 3 with note 7 is 196615, which unpacks to 3 and 7 and ranks above scope 2
  // with note 9, 131081.
  const auto& [packed, key] = *wraps->second.rbegin();
  return SealKey{uint16_t(packed >> 16), uint16_t(packed & 0xFFFF), key};
}

}  // namespace tavry::vsync

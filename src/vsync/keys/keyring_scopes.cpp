// Which scope owns a note, a scope's key at a generation (held or derived through its parents),
// and the content keys chunks are sealed and opened with.
#include "vsync/keys/key_derive.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

// A chain reaches at most this many parents above the scope first asked for, so a loop of parents
// ends as "not found".
constexpr int kMaxParents = 16;

}  // namespace

void Keyring::SetScopes(std::shared_ptr<ScopeSet> set) {
  if (set) {
    if (auto it = set->Scopes.find(file_.VaultID); it != set->Scopes.end()) {
      SetHomeKeys(it->second);
      set->Scopes.erase(it);
    }
    set->scopeDocs.clear();
    for (const auto& [scope, keys] : set->Scopes) {
      for (const ScopeDocKind& kind : kScopeDocKinds) {
        set->scopeDocs.emplace(scopeDocID(kind.label, scope, ScopeDocPrefix(kind.tag)), scope);
      }
    }
  }
  scopes_.store(std::move(set));
  bumpCapabilities();
}

void Keyring::SetScopeKeys(std::map<ScopeID, ScopeKeys> scopes,
                           const std::map<NoteID, uint16_t>* note_gens) {
  auto installed = this->scopes();
  auto set = std::make_shared<ScopeSet>();
  set->Scopes = std::move(scopes);
  set->Owner = installed->Owner;
  set->Wraps = installed->Wraps;
  set->NoteGen = note_gens != nullptr ? *note_gens : installed->NoteGen;
  SetScopes(std::move(set));
}

std::optional<ScopeKeys> Keyring::ScopeKeysFor(const ScopeID& scope) const {
  auto set = scopes();
  auto it = set->Scopes.find(scope);
  if (it == set->Scopes.end()) return std::nullopt;
  return it->second;
}

std::vector<ScopeID> Keyring::JoinedScopes() const {
  std::vector<ScopeID> out;
  for (const auto& [scope, keys] : scopes()->Scopes) out.push_back(scope);
  return out;
}

std::shared_ptr<const ScopeSet> Keyring::Scopes() const { return scopes(); }

std::map<NoteID, ScopeID> Keyring::NoteOwners() const { return scopes()->Owner; }

std::optional<ScopeID> Keyring::ScopeOfDoc(const NoteID& note) const {
  for (const ScopeDocKind& kind : kScopeDocKinds) {
    auto prefix = ScopeDocPrefix(kind.tag);
    if (!std::equal(prefix.begin(), prefix.end(), note.begin())) continue;
    auto set = scopes();
    auto it = set->scopeDocs.find(note);
    if (it == set->scopeDocs.end()) return std::nullopt;
    return it->second;
  }
  return std::nullopt;
}

ScopeID Keyring::scopeFor(const NoteID& note) const { return scopeForIn(*scopes(), note); }

ScopeID Keyring::scopeForIn(const ScopeSet& set, const NoteID& note) const {
  if (auto it = set.Owner.find(note); it != set.Owner.end()) return it->second;
  if (auto it = set.scopeDocs.find(note); it != set.scopeDocs.end()) return it->second;
  return file_.VaultID;
}

std::optional<base::Key32> Keyring::scopeKeyDeriving(uint16_t gen, int depth,
                                                     const ScopeID& scope) const {
  return scopeKeyIn(*scopes(), gen, depth, scope);
}

std::optional<base::Key32> Keyring::scopeKeyIn(const ScopeSet& set, uint16_t gen, int depth,
                                               const ScopeID& scope) const {
  if (IsMaster(scope)) {
    if (!has_master_) return std::nullopt;
    if (gen < file_.KeyGen) return has_prev_ ? std::optional(prev_) : std::nullopt;
    return master_;
  }
  if (scope == file_.VaultID) return homeKeyAt(gen);
  auto it = set.Scopes.find(scope);
  if (it == set.Scopes.end()) return std::nullopt;
  const ScopeKeys& keys = it->second;
  if (auto held = keys.Keys.find(gen); held != keys.Keys.end()) return held->second;
  auto under = keys.Under.find(gen);
  if (depth >= kMaxParents || IsZero(keys.Parent) || under == keys.Under.end()) {
    return std::nullopt;
  }
  auto parent_key = scopeKeyIn(set, under->second, depth + 1, keys.Parent);
  if (!parent_key) return std::nullopt;
  return scopeDerive(kLabelPrefix, gen, *parent_key, scope);
}

std::optional<uint16_t> Keyring::scopeGenNow(const ScopeID& scope) const {
  return scopeGenIn(*scopes(), scope);
}

std::optional<uint16_t> Keyring::scopeGenIn(const ScopeSet& set, const ScopeID& scope) const {
  if (IsMaster(scope)) return has_master_ ? std::optional(homeGenNow()) : std::nullopt;
  if (scope == file_.VaultID) return homeGenNow();
  auto it = set.Scopes.find(scope);
  if (it == set.Scopes.end()) return std::nullopt;
  return it->second.Gen;
}

std::optional<uint16_t> Keyring::ScopeGenFor(const NoteID& note) const {
  auto set = scopes();
  return scopeGenIn(*set, scopeForIn(*set, note));
}

std::vector<base::Key32> Keyring::contentKeysAt(uint8_t kind, uint16_t scope_gen, uint16_t note_gen,
                                                const NoteID& note) const {
  return candidatesIn(*scopes(), kind, scope_gen, note_gen, note);
}

std::vector<base::Key32> Keyring::candidatesIn(const ScopeSet& set, uint8_t kind,
                                               uint16_t scope_gen, uint16_t note_gen,
                                               const NoteID& note) const {
  std::vector<base::Key32> out;
  if (auto key = scopeKeyIn(set, scope_gen, 0, scopeForIn(set, note))) {
    out.push_back(deriveContentKey(kLabelPrefix, kind, note_gen, *key, note));
  }
  if (auto wraps = set.Wraps.find(note); wraps != set.Wraps.end()) {
    if (auto w = wraps->second.find(PackGen(scope_gen, note_gen)); w != wraps->second.end()) {
      out.push_back(w->second);
    }
  }
  return out;
}

std::optional<base::Key32> Keyring::NoteKeyAt(uint16_t scope_gen, uint16_t note_gen,
                                              const NoteID& note) const {
  auto keys = contentKeysAt(1, scope_gen, note_gen, note);
  if (keys.empty()) return std::nullopt;
  return keys.front();
}

std::optional<Keyring::GenKeyFound> Keyring::AssetKeyFor(const NoteID& asset) const {
  auto set = scopes();
  ScopeID scope = scopeForIn(*set, asset);
  auto gen = scopeGenIn(*set, scope);
  if (!gen) return std::nullopt;
  auto key = scopeKeyIn(*set, *gen, 0, scope);
  if (!key) return std::nullopt;
  return GenKeyFound{*gen, assetKey(kLabelPrefix, *key, asset)};
}

std::optional<Keyring::SealKey> Keyring::sealKeyFor(const NoteID& note) const {
  return sealKeyIn(*scopes(), note);
}

std::optional<Keyring::SealKey> Keyring::sealKeyIn(const ScopeSet& set, const NoteID& note) const {
  uint16_t note_gen = 0;
  if (auto it = set.NoteGen.find(note); it != set.NoteGen.end()) note_gen = it->second;
  ScopeID scope = scopeForIn(set, note);
  if (auto gen = scopeGenIn(set, scope)) {
    if (auto key = scopeKeyIn(set, *gen, 0, scope)) {
      return SealKey{*gen, note_gen, noteKey(kLabelPrefix, note_gen, *key, note)};
    }
  }
  auto wraps = set.Wraps.find(note);
  if (wraps == set.Wraps.end() || wraps->second.empty()) return std::nullopt;
  const auto& [packed, key] = *wraps->second.rbegin();
  return SealKey{uint16_t(packed >> 16), uint16_t(packed & 0xFFFF), key};
}

}  // namespace tavry::vsync

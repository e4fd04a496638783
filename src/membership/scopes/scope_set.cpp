/*
 * Turns the held scope keys and the scopes' membership documents into one map of note owners and
 * one table of opened note keys, and installs both in the keyring. BuildScopeSet drives this: it
 * sets the keys in the ring, then gets each document's claims and opened keys through
 * ScopeReadings, which reuses a reading while heads and keys are unchanged. Owners are decided
 * only after the last document is read, because the choice compares the claims of different
 * scopes, the owners the ring had before and the keys each claimant hands out.
 */
#include "membership/scopes/scope_set.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/crypto.h"
#include "base/log.h"
#include "membership/manifest_read.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/scope_notes.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::membership {
namespace {

// The comparison takes both ends of both ranges, so a tag of another length is unequal and nothing
// is read past its end.
bool SameTag(const std::vector<uint8_t>& tag, const std::array<uint8_t, 16>& want) {
  return std::equal(tag.begin(), tag.end(), want.begin(), want.end());
}

// Note to the scopes whose documents claim it; the home's own claims are not among them.
using Claims = std::map<vsync::NoteID, std::vector<vsync::ScopeID>>;

using ClaimList = std::vector<std::pair<vsync::NoteID, vsync::ScopeID>>;
using WrapList = std::vector<std::tuple<vsync::NoteID, uint32_t, base::Key32>>;

// A claim is stored as a tag made from scope and note, so it is recognised by computing the tags
// of the home and of this scope. Any other tag becomes the claimant's id as it is, even when it
// was made from another scope this device holds.
void ClaimsOf(const crdt::Reader& manifest, const vsync::ScopeID& scope, const vsync::ScopeID& home,
              ClaimList& claims) {
  for (const auto& [hex, tag] : notedoc::NoteOwners(manifest)) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    // The length check must come before the copy below, which writes the whole tag into a 16-byte
    // id.
    if (!note || tag.size() != 16 || SameTag(tag, vsync::NoteOwnerTag(home, *note))) continue;
    vsync::ScopeID claimant = scope;
    if (!SameTag(tag, vsync::NoteOwnerTag(scope, *note))) {
      std::copy(tag.begin(), tag.end(), claimant.begin());
    }
    claims.emplace_back(*note, claimant);
  }
}

// A sealed key counts only if the same document lists its note as live, so removing a note also
// takes its keys out of the result.
void KeysOf(const crdt::Reader& manifest, const std::vector<base::Key32>& candidates,
            WrapList& wraps) {
  if (candidates.empty()) return;
  const std::map<std::string, notedoc::ScopeNote> notes = notedoc::ScopeNotes(manifest);
  for (const auto& [hex, sealed] : notedoc::NoteKeys(manifest)) {
    auto entry = notes.find(hex);
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    if (!note || entry == notes.end() || !entry->second.Live()) continue;
    for (const auto& [gen, box] : sealed) {
      // Packed generations are two 16-bit halves; a number beyond them names no key.
      if (gen < 0 || gen > std::numeric_limits<uint32_t>::max()) continue;
      // Each sealed key is tried with the candidates in turn and the first that opens it ends the
      // search. One that none opens is passed over without an error.
      for (const base::Key32& key : candidates) {
        base::Result<base::Key32> opened = vsync::OpenFrom(box, key);
        if (!opened.ok()) continue;
        wraps.emplace_back(*note, static_cast<uint32_t>(gen), *opened);
        break;
      }
    }
  }
}

// The readings of this build by scope: whose document hands a key that opens a note.
using Readings = std::map<vsync::ScopeID, std::shared_ptr<const ScopeReadings::Reading>>;

// The binary search relies on Get having sorted `keyed`. A claimant without a reading, such as one
// that is only a tag's bytes, has no key to hand out.
bool Keyed(const Readings& readings, const vsync::ScopeID& scope, const vsync::NoteID& note) {
  auto it = readings.find(scope);
  return it != readings.end() &&
         std::binary_search(it->second->keyed.begin(), it->second->keyed.end(), note);
}

// A note that ends up with the home gets no entry, and neither does a note without claims; absence
// means home-owned.
std::map<vsync::NoteID, vsync::ScopeID> DecideOwners(
    Claims claims, const std::map<vsync::NoteID, vsync::ScopeID>& before,
    const vsync::ScopeID& home, const OwnerClaims& judge, const Readings& readings) {
  std::map<vsync::NoteID, vsync::ScopeID> owners;
  for (auto& [note, claimants] : claims) {
    // Sorting puts the smallest claimant in front and makes the outcome independent of reading
    // order. Two documents can name the same claimant, so repeats are dropped.
    std::sort(claimants.begin(), claimants.end());
    claimants.erase(std::unique(claimants.begin(), claimants.end()), claimants.end());
    if (!judge.held || !judge.held(note)) {
      owners[note] = claimants.front();
      continue;
    }
    auto was = before.find(note);
    const vsync::ScopeID current = was == before.end() ? home : was->second;
    std::optional<vsync::ScopeID> moved;
    // Claimants are asked from the smallest id up, and the first that is the current owner or may
    // move the note wins. With claimants 1 and 2 and current owner 2, scope 1 takes the note if it
    // is allowed to and hands a key; otherwise its claim is logged and 2 keeps it.
    for (const vsync::ScopeID& c : claimants) {
      if (c == current) {
        moved = c;
        break;
      }
      // A move without a key for the note would leave every chunk this device holds of it
      // unopenable, and its history set aside.
      if (judge.may_move && judge.may_move(c, note, current) && Keyed(readings, c, note)) {
        moved = c;
        break;
      }
      base::Logf(
          "[scopes] scope {} claims note {}, which this device holds under {}; the claim "
          "does not count",
          base::Hex(c), base::Hex(note), base::Hex(current));
    }
    const vsync::ScopeID owner = moved.value_or(current);
    if (owner != home) owners[note] = owner;
  }
  return owners;
}

}  // namespace

// With generations 0, 1 and 2 held and 1 current, the order is 1, 2, 0.
std::vector<base::Key32> GenerationsOf(const vsync::ScopeKeys& keys) {
  std::vector<base::Key32> out;
  if (auto now = keys.keys.find(keys.gen); now != keys.keys.end()) out.push_back(now->second);
  for (auto it = keys.keys.rbegin(); it != keys.keys.rend(); ++it) {
    if (it->first != keys.gen) out.push_back(it->second);
  }
  return out;
}

HeldGens HeldScopeGens(const vsync::Keyring& ring) {
  HeldGens out;
  const std::shared_ptr<const vsync::ScopeSet> set = ring.Scopes();  // outlives the loop
  for (const auto& [scope, keys] : set->scopes) {
    std::set<uint16_t>& gens = out[scope];
    for (const auto& [gen, key] : keys.keys) gens.insert(gen);
  }
  return out;
}

// Looks for additions only: a generation or scope that went away is no gain, and a new scope
// without keys is none either.
bool GainedScopeGens(const HeldGens& before, const vsync::Keyring& ring) {
  for (const auto& [scope, gens] : HeldScopeGens(ring)) {
    auto was = before.find(scope);
    for (uint16_t g : gens) {
      if (was == before.end() || !was->second.contains(g)) return true;
    }
  }
  return false;
}

std::vector<vsync::NoteID> LiveScopeEntries(const crdt::Reader& manifest, bool with_assets) {
  std::vector<vsync::NoteID> out;
  for (const auto& [hex, n] : notedoc::ScopeNotes(manifest)) {
    if (!n.Live() || (n.IsAsset() && !with_assets)) continue;
    if (std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(hex)) out.push_back(*id);
  }
  return out;
}

std::array<vsync::NoteID, 4> ScopeOwnDocs(const vsync::ScopeID& scope) {
  return {vsync::ManifestID(scope), vsync::ProfilesID(scope), vsync::PurgeID(scope),
          vsync::DerivedID(scope)};
}

std::optional<NoteGens> NoteGenerationsIn(vsync::DocStore& docs) {
  auto home = docs.Peek(vsync::kHomeManifestID);
  if (!home.ok()) return std::nullopt;
  NoteGens out;
  for (const auto& [hex, gen] : notedoc::NoteGenerations(**home)) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    // The limit keeps the cast exact; 65536 would otherwise be stored as generation 0.
    if (note && gen <= 65535) out[*note] = static_cast<uint16_t>(gen);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The lock is not held while the document is read and keys are opened, so two callers may do the
// same work and the later one's reading is kept. Readings are shared and constant, so one already
// handed out stays valid after its replacement. `home` is not part of the comparison, so one
// ScopeReadings serves one home.
std::shared_ptr<const ScopeReadings::Reading> ScopeReadings::Get(const vsync::ScopeID& scope,
                                                                 const vsync::ScopeID& home,
                                                                 const crdt::Doc& manifest,
                                                                 const vsync::ScopeKeys& keys) {
  auto read = std::make_shared<Reading>();
  read->heads = HeadsKey(manifest);
  read->candidates = GenerationsOf(keys);
  {
    base::MutexLock lock(mu_);
    auto it = kept_.find(scope);
    if (it != kept_.end() && it->second->heads == read->heads &&
        it->second->candidates == read->candidates) {
      return it->second;
    }
  }
  ClaimsOf(manifest, scope, home, read->claims);
  KeysOf(manifest, read->candidates, read->wraps);
  // A note with several opened generations appears here several times, hence the removal of
  // repeats after sorting.
  for (const auto& [note, gen, key] : read->wraps) read->keyed.push_back(note);
  std::sort(read->keyed.begin(), read->keyed.end());
  read->keyed.erase(std::unique(read->keyed.begin(), read->keyed.end()), read->keyed.end());
  base::MutexLock lock(mu_);
  kept_[scope] = read;
  return read;
}

void BuildScopeSet(vsync::DocStore& docs, vsync::Keyring& ring, const HeldKeys& held,
                   const std::optional<NoteGens>& gens, const OwnerClaims& claims,
                   ScopeReadings* readings) {
  const vsync::ScopeID home = ring.HomeScope();
  std::map<vsync::ScopeID, vsync::ScopeKeys> tree = held;
  tree.erase(home);
  // The keys go in before the documents are read, since a held scope's document is sealed under
  // that scope's key.
  ring.SetScopeKeys(tree, gens ? &*gens : nullptr);
  // Has to be read before SetScopes at the end replaces these owners; DecideOwners takes them as
  // the current ones.
  const std::map<vsync::NoteID, vsync::ScopeID> before = ring.NoteOwners();

  auto set = std::make_shared<vsync::ScopeSet>();
  Claims claimed;
  Readings read_now;
  ScopeReadings fresh;
  ScopeReadings& kept = readings != nullptr ? *readings : fresh;
  for (const auto& [scope, keys] : tree) {
    auto manifest = docs.Peek(vsync::ManifestID(scope));
    if (!manifest.ok()) continue;
    const std::shared_ptr<const ScopeReadings::Reading> read =
        kept.Get(scope, home, **manifest, keys);
    for (const auto& [note, claimant] : read->claims) claimed[note].push_back(claimant);
    // If two scopes hand a key for the same note and generation, the one from the larger scope id
    // stays, as the tree is walked in id order.
    for (const auto& [note, gen, key] : read->wraps) set->wraps[note].insert_or_assign(gen, key);
    read_now.emplace(scope, read);
  }
  set->owner = DecideOwners(std::move(claimed), before, home, claims, read_now);
  set->scopes = std::move(tree);
  if (gens) set->note_gen = *gens;
  ring.SetScopes(std::move(set));
}

}  // namespace tavry::membership

#include "doctor/scopes.h"

#include <algorithm>

#include "base/fs.h"
#include "membership/scopes/owner_judge.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/scopes/scope_set.h"
#include "membership/scopes/scope_tree.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::doctor {
namespace {

int ScopeDocumentsOnDisk(vsync::DocStore& store) {
  const auto notes = store.Notes();
  if (!notes.ok()) return 0;
  return int(std::count_if(notes->begin(), notes->end(), vsync::IsScopeManifest));
}

}  // namespace

void LoadDoctorScopes(const std::string& hidden_dir, vsync::DocStore& store, vsync::Keyring& ring) {
  auto bytes = base::ReadFile(hidden_dir + "/device.json");
  if (!bytes.ok()) return;
  auto device = vsync::ParseDevice(*bytes);
  if (!device.ok()) return;
  membership::HeldKeys held = membership::LoadScopeKeys(hidden_dir, *device);
  held.erase(ring.HomeScope());
  if (held.empty()) return;
  const std::optional<membership::NoteGens> gens = membership::NoteGenerationsIn(store);
  // The held scopes' own documents open only once their keys are in: read without them, their
  // records would count as damage.
  ring.SetScopeKeys(held, gens ? &*gens : nullptr);
  // Each walk past the first opens a scope document the one before could not, so there are
  // never more walks than such documents on disk.
  const membership::HeldKeys tree = membership::ResolveWholeScopeTree(
      store, ring, held, gens ? &*gens : nullptr, ScopeDocumentsOnDisk(store) + 1);
  // The home rules are not read offline, so no claim moves a note out of the home.
  const membership::OwnerClaims judge =
      membership::OwnerJudge(store, ring.HomeScope(), [] { return nullptr; });
  membership::BuildScopeSet(store, ring, tree, gens, judge);
}

}  // namespace tavry::doctor

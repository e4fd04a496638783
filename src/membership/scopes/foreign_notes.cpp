#include "membership/scopes/foreign_notes.h"

#include <algorithm>

#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_notes.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::membership {
namespace {

bool SameTag(const std::vector<uint8_t>& tag, const std::array<uint8_t, 16>& want) {
  return std::equal(tag.begin(), tag.end(), want.begin(), want.end());
}

}  // namespace

std::set<vsync::NoteID> ForeignNotes(vsync::DocStore& docs, const vsync::Keyring& ring) {
  std::set<vsync::NoteID> out;
  const vsync::VaultID vault = ring.vault_id();
  const std::shared_ptr<const vsync::ScopeSet> set = ring.Scopes();  // outlives the loop
  for (const auto& [scope, keys] : set->scopes) {
    auto manifest = docs.Peek(vsync::ManifestID(scope));
    if (!manifest.ok()) continue;
    const std::vector<uint8_t> named = notedoc::ScopeVault(**manifest);
    const bool ours = SameTag(named, vault);
    for (const auto& [hex, tag] : notedoc::NoteOwners(**manifest)) {
      std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
      if (!note || tag.size() != 16 || SameTag(tag, vsync::NoteOwnerTag(vault, *note))) continue;
      if (ours && SameTag(tag, vsync::NoteOwnerTag(scope, *note))) continue;
      out.insert(*note);
    }
  }
  return out;
}

std::set<vsync::NoteID> NotesWithNoPlaceHere(vsync::DocStore& docs, const vsync::Keyring& ring) {
  // A note is another vault's only by the owner tag a held scope's entry for it records, and in a
  // limited copy every held scope is granted (the vault's own id never is in the set), so each
  // such note is listed by the very scope that marks it: none is left, and no document need be
  // read for that.
  if (ring.LimitedTo()) return {};
  return ForeignNotes(docs, ring);
}

bool RememberBucketAdmins(vsync::DocStore& docs, const vsync::Keyring& ring, HeldKeys& held) {
  bool changed = false;
  for (auto& [scope, keys] : held) {
    auto manifest = docs.Peek(ManifestOf(ring.HomeScope(), scope));
    if (!manifest.ok()) continue;
    std::optional<notedoc::BucketAdminRecord> admin =
        notedoc::LatestBucketAdmin(**manifest, HexScope(scope));
    if (!admin || admin->from < 0 || admin->from > 65535) continue;
    const auto from = static_cast<uint16_t>(admin->from);
    if (keys.bucket_admin == admin->pub && keys.bucket_admin_from == from) continue;
    keys.bucket_admin = admin->pub;
    keys.bucket_admin_from = from;
    changed = true;
  }
  return changed;
}

}  // namespace tavry::membership

/*
 * Turns scope ids into hex and back and picks a scope's membership document; parsing is left to
 * the note id parser, whose result fits.
 */
#include "membership/scopes/scope_ids.h"

#include "base/crypto.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {

std::optional<vsync::ScopeID> ParseScope(std::string_view text) {
  return vsync::ParseNoteIDHex(text);
}

std::string HexScope(const vsync::ScopeID& scope) { return base::Hex(scope); }

vsync::NoteID ManifestOf(const vsync::ScopeID& home, const vsync::ScopeID& scope) {
  return scope == home ? vsync::kHomeManifestID : vsync::ManifestID(scope);
}

}  // namespace tavry::membership

// Scope ids as texts and the membership document of a scope.
//
//   std::optional<vsync::ScopeID> scope = ParseScope(text);   // exactly 32 hex digits
//   vsync::NoteID doc = ManifestOf(ring->HomeScope(), *scope);
//
// Thread safety: pure functions.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SCOPE_IDS_H_
#define TAVRY_MEMBERSHIP_SCOPES_SCOPE_IDS_H_

#include <optional>
#include <string>
#include <string_view>

#include "vsync/ids/ids.h"

namespace tavry::membership {

// The scope id of exactly 32 hex digits; none for any other text.
std::optional<vsync::ScopeID> ParseScope(std::string_view text);
// 32 lower-case hex digits.
std::string HexScope(const vsync::ScopeID& scope);
// The document id of the scope's membership document: the fixed home id for `home` (the vault
// id), the one derived from the scope id for every other scope.
vsync::NoteID ManifestOf(const vsync::ScopeID& home, const vsync::ScopeID& scope);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_IDS_H_

// Under which scope's identity a change of a document is signed.
//
//   ScopeID s = SigningScope(note, home, held_scopes, carriers);
#ifndef TAVRY_MEMBERSHIP_SIGNING_SCOPE_H_
#define TAVRY_MEMBERSHIP_SIGNING_SCOPE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tavry::membership {

using Id16 = std::array<uint8_t, 16>;

// The scope whose own document `doc` is, among `held`: its membership, profiles, purge log or
// derived text (the ids `own_docs` gives a scope). Nothing when no held scope owns it.
template <typename OwnDocs>
std::optional<Id16> ScopeOfOwnDoc(const Id16& doc, std::span<const Id16> held, OwnDocs own_docs) {
  for (const Id16& scope : held) {
    for (const Id16& own : own_docs(scope)) {
      if (own == doc) return scope;
    }
  }
  return std::nullopt;
}

// Whether the id is one of a scope's own reserved documents: F0 1D E4 01 and one of the tags
// "SCPE", "PROF", "PURG", "DERV".
bool IsScopeOwnKind(const Id16& doc);

// The signing scope of an ordinary note: the smallest (bytewise) of the shared scopes carrying
// it, the home left out; the home when none remains.
Id16 SigningScopeOfNote(const Id16& home, std::span<const Id16> carriers);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SIGNING_SCOPE_H_

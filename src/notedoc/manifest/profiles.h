// A scope's profiles document: signed fields about its people, beside the scope's manifest.
// A person states "self" fields about themself; a member who admits others gives "given" fields
// (the name an inviter chose). Stored as `people` / person id / "self" or "given" / field name,
// each field a map of `value`, `by`, `at` and `sig`.
//
//   ProfileField f = SignSelfField(scope_id, my_priv, {.person = me, .field = "name", ...});
//   PutSelfField(profiles, f).value();
//   std::string name = VerifiedGivenField(profiles, scope_id, id, "name", Members(manifest));
//
// Readers never fail; the verifying readers give the empty text for anything that does not
// verify. Writers commit "scope.profile" and replace a field only by a strictly newer one.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_PROFILES_H_
#define TAVRY_NOTEDOC_MANIFEST_PROFILES_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "notedoc/manifest/members.h"

namespace tavry::notedoc {

inline constexpr std::string_view kSelfFieldLabel = "tavry/self-field/v2";
inline constexpr std::string_view kGivenFieldLabel = "tavry/given-field/v2";

struct ProfileField {
  std::string person{};  // the id the field is about
  std::string field{};   // "name", or "same-as:" and a member id
  std::string value{};
  std::string by{};  // the giver's user id; empty for a self field
  int64_t at = 0;    // when it was signed, Unix milliseconds
  ByteString sig{};
  friend bool operator==(const ProfileField&, const ProfileField&) = default;
};

// The label without a length, then the scope id, person, field, value and giver as length-prefixed
// texts and the time: 122 bytes for a self "name" field "Ann" with 32-character ids.
ByteString FieldBinding(std::string_view label, const std::string& scope_id, const ProfileField& f);

// `f` with `by` emptied and signed over the self binding with the person's key in the scope.
ProfileField SignSelfField(const std::string& scope_id, std::span<const uint8_t, 64> priv,
                           ProfileField f);
// `f` signed over the given binding; `f.by` must already name the giver.
ProfileField SignGivenField(const std::string& scope_id, std::span<const uint8_t, 64> priv,
                            ProfileField f);

// Over every concurrent copy of each map on the way, the field with the largest `at` (the first
// read on a tie); nothing when no field map exists, even one with empty values.
std::optional<ProfileField> SelfField(const Reader& r, const std::string& person,
                                      const std::string& field);
std::optional<ProfileField> GivenField(const Reader& r, const std::string& person,
                                       const std::string& field);

// The value when it is non-empty and its signature verifies under the 32-byte `key` over the
// self binding (the stored `by` ignored); else empty.
std::string VerifiedSelfField(const Reader& r, const std::string& scope_id,
                              const std::string& person, const std::string& field,
                              std::span<const uint8_t> key);
// The value when it is non-empty, its giver is in `members` with a 32-byte key, admitted others
// when the field was signed (no verified removal at or before `at` that a later re-admission did
// not answer), and the signature verifies over the given binding; else empty. Whether the giver
// is still active is the caller's choice of `members`.
std::string VerifiedGivenField(const Reader& r, const std::string& scope_id,
                               const std::string& person, const std::string& field,
                               const MemberMap& members);

// False unless person, field, value and signature are all given and no stored field of the kind
// is as new as `f.at`. Raises `schema` to 1. The self writer always stores an empty `by`.
base::Result<bool> PutSelfField(Doc& doc, const ProfileField& f);
base::Result<bool> PutGivenField(Doc& doc, const ProfileField& f);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_PROFILES_H_

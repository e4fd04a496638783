// The vault roster: the people of a vault, each once, kept in the home scope's manifest under
// `roster` by person id, whether or not any of their identities is a member yet.
//
//   SignPerson(vault_hex, person, recorder.sign_priv.span());
//   PutPerson(doc, person).value();
//   for (const Person& p : SortedPeople(CountingPeople(doc))) { if (p.Live()) ... }
//
// An entry counts as verified only when its signature verifies over the binding with the vault
// id (the home scope's id) under the key of the member named by `added_by`, who admits others,
// chains to the founder and had not been removed when the entry was signed. The role of an
// unverified entry is for showing; nothing may grant by it. A departure counts (`LeftSigned`)
// only when the retirement binding (map "roster", key the person id, the entry's `added_at`) is
// signed by the adder, by one of the person's own keys or by an admin, maintainer or owner, any
// of them chaining to the founder and not removed when they signed.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_ROSTER_H_
#define TAVRY_NOTEDOC_MANIFEST_ROSTER_H_

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct Person {
  std::string id{};  // the person id, 32 lower-case hex digits
  std::string name{};
  Role role{};
  int64_t added_at = 0;
  std::string added_by{};    // user id of the recording identity
  ByteString sig{};          // its signature over VaultPersonBinding
  int64_t left_at = 0;       // 0 while the person belongs, as stored
  bool verified = false;     // not stored
  std::string left_by{};     // who signed the departure
  ByteString left_sig{};     // over RosterRetirementBinding
  bool left_signed = false;  // not stored: `left_at` is a verified departure

  bool Live() const { return left_at == 0; }
  // The departure as it counts: `left_at` when signed, else 0.
  int64_t SignedLeftAt() const { return left_signed ? left_at : 0; }
  friend bool operator==(const Person&, const Person&) = default;
};

using PersonMap = std::map<std::string, Person>;

// "tavry/vault-person/v1", then the bound id, id, name and role as length-prefixed texts, the
// 8-byte big-endian time without a length, and the recorder: 154 bytes for a name "Ann", the role
// "writer" and 32-character ids.
ByteString VaultPersonBinding(const std::string& bound_id, const Person& p);
// The retirement binding of `p`'s entry left at `at`, signed by `by`.
ByteString RosterRetirementBinding(const std::string& bound_id, const Person& p, int64_t at,
                                   const std::string& by);

// Every entry, `left_at` the largest concurrent value. Of concurrent copies of one person's
// entry the last read counts, except that a verified copy is never replaced by an unverified one.
PersonMap VaultPeople(const Reader& r);
// The entries that count, the one reading everything that grants or lists by the roster uses:
// the verified ones, each with `left_at` its signed departure (0 while none is signed).
PersonMap CountingPeople(const Reader& r);
// The people by name, then by id, both compared byte by byte.
std::vector<Person> SortedPeople(PersonMap people);
// Sets `p.sig` to the recorder's signature over VaultPersonBinding; `priv` is the signing secret
// of the member `p.added_by` names.
void SignPerson(const std::string& bound_id, Person& p, std::span<const uint8_t, 64> priv);

// False for an empty id, or for a live entry with the same name, role and recorder (time and
// signature are not compared). Otherwise writes name, role, time, recorder and (when given) the
// signature, brings a person who had left back, and commits "scope.membership".
base::Result<bool> PutPerson(Doc& doc, const Person& p);
// Marks a listed, live person as left at `at`, with the retirement's signer and signature when
// given (a signed one also over a departure nobody signed); false otherwise, and for a time that
// would read as not left.
base::Result<bool> RetirePerson(Doc& doc, const std::string& id, int64_t at,
                                const std::string& by = "", const ByteString& sig = {});

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_ROSTER_H_

// A person's own replicated record, one copy on each of the person's devices: identity roots,
// person-level devices, the vaults the person holds with their keys, the recovery records, the
// organisations the person owns and those the person is a member of. Copies fold into each other
// with Merge by fixed rules per field (earliest or latest stamp, higher generation, lower key or
// address), so that every device ends with the same set whatever the order of arrival.
//
//   bool changed = mine.Merge(theirs);           // by Fingerprint, before and after
//   TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, mine.Encode());
//   TAVRY_ASSIGN_OR_RETURN(PersonSet back, DecodePersonSet(bytes));
//
// Merge may leave the set sharing nothing with `other` but plain copies; `other` is not changed.
//
// Thread safety: a plain value; callers serialise edits of a stored set (the person lock).
// ScopeKeyConflicts is the only shared state and is atomic.
#ifndef TAVRY_VSYNC_PERSON_PERSON_SET_H_
#define TAVRY_VSYNC_PERSON_PERSON_SET_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "gob/bind.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_records.h"
#include "vsync/person/recovery_phrase.h"
#include "vsync/realm/membership.h"

namespace tavry::vsync {

inline const base::Error ErrMalformedPersonSet = base::Error::New("vsync: malformed person set");
inline const base::Error ErrNewerPersonSet =
    base::Error::New("vsync: a person set from a newer build");

// Encodings above this size are refused before decoding.
inline constexpr size_t kMaxPersonSetSize = 16 << 20;

struct PersonSet {
  int64_t version = 0;  // 1 once normalised
  std::vector<RootEntry> roots;
  std::vector<PersonDevice> devices;
  std::vector<VaultEntry> vaults;
  std::optional<PersonRecovery> recovery;
  std::vector<RecoveryPhrase> phrases;  // at most one per address
  std::vector<RealmEntry> realms;       // at most one per key once normalised
  std::vector<Membership> memberships;

  // The first record of that id; null when none.
  const PersonDevice* Device(const std::array<uint8_t, 16>& id) const;
  const VaultEntry* Vault(const VaultID& id) const;
  // Whether the first device of `device` lists `vault` as kept off it; false for an unknown one.
  bool Excludes(const std::array<uint8_t, 16>& device, const VaultID& vault) const;
  // The first entry of the key (hub, org); an empty org finds only entries whose org is empty.
  const RealmEntry* Realm(std::string_view hub, std::string_view org) const;
  // The phrase records not retired, in list order.
  std::vector<RecoveryPhrase> LivePhrases() const;

  // Folds `other` in; whether the fingerprint changed. A forgotten or deleted vault keeps no
  // keys afterwards, whatever either side held.
  bool Merge(const PersonSet& other);
  // The same fold without telling whether anything changed, which saves two fingerprints: for
  // folding many sets into one.
  void MergeFrom(const PersonSet& other);
  // Adds `phrase` or folds it into the record of its address; whether the writer, its
  // generation, the retirement, the creation time or a public key changed.
  bool PutPhrase(const RecoveryPhrase& phrase);
  // Adds `entry` or folds it into the entry of its key by generation, then by age of rival
  // organisations; whether the stored entry changed.
  bool PutRealm(const RealmEntry& entry);
  // Folds `membership` into the record of its organisation (or adds it); whether the
  // fingerprint changed. To overwrite, give it an `updated_at` later than the stored one's.
  bool PutMembership(const Membership& membership);

  // SHA-256 of the canonical text of the set: equal for equal content in any list order.
  Hash32 Fingerprint() const;
  // The normalised set in the typed-record encoding, as record "PersonSet".
  base::Result<std::vector<uint8_t>> Encode() const;

  static const gob::Record<PersonSet>& Gob();
  friend bool operator==(const PersonSet&, const PersonSet&) = default;
};

// Scope keys that merges in this process met with another key for a generation already held
// (the held key is kept). Read it before and after merging a batch to tell the user once.
uint64_t ScopeKeyConflicts();

// A normalised set. ErrMalformedPersonSet for input over kMaxPersonSetSize, bytes that do not
// decode or a root that is not 32 bytes; ErrNewerPersonSet for a version above 1.
base::Result<PersonSet> DecodePersonSet(base::ByteSpan bytes);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_PERSON_SET_H_

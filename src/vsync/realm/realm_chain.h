// An organisation's chain of generations as relay nodes keep it (one record per generation), its
// verification from generation 0 onwards, and the pin a member keeps of a chain it verified.
//
//   TAVRY_ASSIGN_OR_RETURN(RealmChain chain, VerifyRealmChain(records));
//   if (pin && !pin->Extends(chain)) ...;   // refuse: it rewrites what the member verified
//   pin = PinOf(chain);
//
// Each link is signed (its continuity signature) by the generation before it, or, when it is
// rerooted, by any earlier generation. Generation 0 signs itself and its signing key is the
// organisation key. Verification does not compare the chain with an organisation key the caller
// expects: callers compare `realm` of the links, the head generation and their pin.
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_VSYNC_REALM_REALM_CHAIN_H_
#define TAVRY_VSYNC_REALM_REALM_CHAIN_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/realm_link.h"

namespace tavry::vsync {

// Every verification failure wraps this error.
inline const base::Error ErrRealmChain =
    base::Error::New("vsync: the realm's chain does not verify");
inline const base::Error ErrNotRealmRecord = base::Error::New("vsync: not a realm record");

// What a node keeps for one generation. JSON: "link" (the 265-byte form) and "cont" (the 64-byte
// continuity signature) as Base64, "vaults" as an array of marks of 32 numbers each; an empty one
// is written as null.
struct RealmRecord {
  std::vector<uint8_t> link;
  std::vector<uint8_t> cont;
  std::vector<Hash32> vaults;  // the registered vault set

  friend bool operator==(const RealmRecord&, const RealmRecord&) = default;
};
std::string EncodeRealmRecord(const RealmRecord& record);
// ErrNotRealmRecord for text that is not such an object (unknown keys are ignored).
base::Result<RealmRecord> DecodeRealmRecord(std::string_view json);

// A verified chain: one link and one vault set per generation (index = generation), at least one.
struct RealmChain {
  std::vector<RealmLink> links;
  std::vector<std::vector<Hash32>> sets;

  // REQUIRES: a verified chain (at least one link).
  const RealmLink& Head() const { return links.back(); }
  // That generation's signing key; nothing when the chain has no such generation.
  std::optional<PubKey> SignKeyOf(uint32_t gen) const;
  // Whether the vault's mark is in the head generation's set. REQUIRES: a verified chain.
  bool Registered(const VaultID& vault) const;
};

// The chain of `records` (in generation order), or an error wrapping ErrRealmChain that names
// the first record that fails; nothing is partly accepted.
base::Result<RealmChain> VerifyRealmChain(std::span<const RealmRecord> records);
// Appends the record's generation to `chain`, verified as VerifyRealmChain would at that index
// (an empty `chain` takes generation 0); on an error wrapping ErrRealmChain `chain` is unchanged.
// REQUIRES: `chain` verified, or empty.
base::Result<void> ExtendRealmChain(RealmChain& chain, const RealmRecord& record);

// What a member remembers of a chain it verified.
struct RealmChainPin {
  uint32_t gen = 0;           // the head generation when pinned
  Hash32 head{};              // Hash of the link at `gen`
  std::vector<PubKey> signs;  // `sign` of every link from generation 0 to `gen`, in order
  PubKey tag{};               // `tag` of the link at `gen`
  PubKey owners{};            // `owners` of the link at `gen`

  // Whether `chain` keeps everything pinned: its link at `gen` hashes to `head` (and so every
  // link before it agrees), every pinned signing key stands, and no link above `gen` is a reroot
  // signed below `gen`. Owners keep the earlier generations' seeds after they leave; a reroot from
  // such a key would take the organisation past what this member verified. `tag` and `owners` are
  // not compared.
  bool Extends(const RealmChain& chain) const;

  friend bool operator==(const RealmChainPin&, const RealmChainPin&) = default;
};
// REQUIRES: a verified chain.
RealmChainPin PinOf(const RealmChain& chain);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_REALM_CHAIN_H_

// Adoption: at every open this device records itself, its identity and its keys in the home
// membership document, and takes up what the document already says about it. It writes only
// what differs, so a document that records all of it is left unchanged.
//
//   bool changed = AdoptMembership(doc, AdoptInputs{...});
#ifndef TAVRY_MEMBERSHIP_ADOPTION_H_
#define TAVRY_MEMBERSHIP_ADOPTION_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "membership/rights/records.h"
#include "vident/identity.h"

namespace tavry::membership {

struct AdoptInputs {
  const vident::User* user = nullptr;  // REQUIRES: set; this identity in the vault
  vident::DeviceID device{};
  std::array<uint8_t, 32> device_sign_pub{};
  std::array<uint8_t, 32> device_box_pub{};
  std::string vault_hex;    // the vault id, also the home scope's id
  bool founderish = false;  // this open founded the vault, or the copy is limited
  // This device holds the vault master key: a document that names no founder yet (a vault made
  // before memberships) is founded by this identity, so that the vault stays its owner's.
  bool holds_master = false;
  int64_t home_gen = 0;  // the keyring's current home generation
  int64_t now = 0;       // Unix ms, read once
  // This person's users from their other roots, admitted when recorded uncertified
  // (admit_my_ids.h), and the founder their certificates are checked from (empty: the
  // document's own).
  std::span<const vident::User* const> others = {};
  rights::Bytes pinned = {};
};

// Founder (only when none is set, and founderish or holding the master), scope id, this
// identity's member record (a new one is an "owner", provisional unless it founds the vault,
// certified by itself only when it is the document's founder; an existing one keeps its role and
// mark, and is certified by itself when it is the founder's own active record and has no
// certificate yet), this device's record with its certificate (an existing one keeps its
// certificate), its honours level 1, the key generation raised to the home generation, and this
// person's other identities admitted. Whether anything was written.
bool AdoptMembership(rights::Membership& doc, const AdoptInputs& in);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_ADOPTION_H_

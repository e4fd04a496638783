// The person records that pairing hands between two devices of one person: the person-level
// device record, identity roots, and the person's set of records, which travels sealed from one
// device to another and is otherwise passed through whole.
//
//   TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealPersonSet(set, own_file, peer_box));
//   TAVRY_ASSIGN_OR_RETURN(PersonSet back, OpenPersonSet(sealed, writer_record, own_file));
//
// Thread safety: plain values; the functions share nothing.
#ifndef TAVRY_VSYNC_PAIRING_PERSON_RECORDS_H_
#define TAVRY_VSYNC_PAIRING_PERSON_RECORDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cloudproto/ids.h"
#include "gob/bind.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::vsync {

inline const base::Error ErrNoSigningKey =
    base::Error::New("vsync: the writing device has no signing key");
inline const base::Error ErrMalformedPersonSet = base::Error::New("vsync: malformed person set");
inline const base::Error ErrNewerPersonSet =
    base::Error::New("vsync: a person set from a newer build");
inline const base::Error ErrPersonSetNotForUs =
    base::Error::New("vsync: the person set is not for this device");
inline const base::Error ErrPersonSetBadSignature =
    base::Error::New("vsync: malformed person set: bad signature");

// A person-level device's id and key in one vault.
struct VaultDevice {
  std::array<uint8_t, 16> vault{};
  cloudproto::DeviceID device{};
  std::array<uint8_t, 32> pub{};

  static const gob::Record<VaultDevice>& Gob();
  friend bool operator==(const VaultDevice&, const VaultDevice&) = default;
};

struct PersonDevice {
  cloudproto::DeviceID id{};
  std::array<uint8_t, 32> box_pub{};
  gob::Bytes sign_pub;
  std::string name;
  std::string platform;
  int64_t added_at = 0;
  int64_t updated_at = 0;
  int64_t revoked_at = 0;
  std::vector<std::array<uint8_t, 16>> excluded;  // vault ids
  std::vector<VaultDevice> in_vaults;

  static const gob::Record<PersonDevice>& Gob();
  friend bool operator==(const PersonDevice&, const PersonDevice&) = default;
};

// One identity root.
struct RootEntry {
  gob::Bytes root;
  int64_t created_at = 0;

  static const gob::Record<RootEntry>& Gob();
  friend bool operator==(const RootEntry&, const RootEntry&) = default;
};

// The person's set of records in its own encoding, which pairing does not look into.
struct PersonSet {
  std::vector<uint8_t> encoded;
  friend bool operator==(const PersonSet&, const PersonSet&) = default;
};

// "PSET", version 1, the writer's device id, a 24-byte nonce, then a box from the writer's box
// key to `receiver` holding the writer's Ed25519 signature over "tavry/person-set/v1" and the
// encoding, followed by the encoding. ErrNoSigningKey when the writer's signing key is not 64
// bytes.
base::Result<std::vector<uint8_t>> SealPersonSet(const PersonSet& set, const DeviceFile& writer,
                                                 const PubKey& receiver);
// The set, once the header names `writer`, the box opens from its box key to `receiver` and the
// signature checks with its signing key. ErrMalformedPersonSet (too short, no "PSET"),
// ErrNewerPersonSet (a version above 1), ErrPersonSetNotForUs (another writer named, a signing
// key not of 32 bytes, a box that does not open), ErrPersonSetBadSignature.
base::Result<PersonSet> OpenPersonSet(base::ByteSpan sealed, const PersonDevice& writer,
                                      const DeviceFile& receiver);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_PERSON_RECORDS_H_

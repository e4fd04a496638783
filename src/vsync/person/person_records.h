// The records of a person set: identity roots, person-level devices, the person's vaults with
// their keys and watches, and the organisations the person owns. Each binds its encoding (its
// field names as the person set travels) with Gob().
//
// Thread safety: plain values.
#ifndef TAVRY_VSYNC_PERSON_PERSON_RECORDS_H_
#define TAVRY_VSYNC_PERSON_PERSON_RECORDS_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.h"
#include "cloudproto/ids.h"
#include "gob/bind.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/realm/node_ref.h"
#include "vsync/realm/realm.h"

namespace tavry::vsync {

// One identity root: 32 bytes in any set that decodes.
struct RootEntry {
  gob::Bytes root;
  int64_t created_at = 0;

  static const gob::Record<RootEntry>& Gob();
  friend bool operator==(const RootEntry&, const RootEntry&) = default;
};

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
  std::array<uint8_t, 32> box_pub{};  // all zero while not known
  gob::Bytes sign_pub;
  std::string name;
  std::string platform;
  int64_t added_at = 0;
  int64_t updated_at = 0;                         // of name, platform, excluded and in_vaults
  int64_t revoked_at = 0;                         // 0 while live
  std::vector<std::array<uint8_t, 16>> excluded;  // vaults kept off this device
  std::vector<VaultDevice> in_vaults;

  static const gob::Record<PersonDevice>& Gob();
  friend bool operator==(const PersonDevice&, const PersonDevice&) = default;
};

// A watched note or folder; one turned off stays listed so that the change travels.
struct Watch {
  std::array<uint8_t, 16> id{};
  bool folder = false;
  bool on = false;
  int64_t updated_at = 0;

  static const gob::Record<Watch>& Gob();
  friend bool operator==(const Watch&, const Watch&) = default;
};

// The keys of one shared scope of a vault.
struct ScopeKeysWire {
  ScopeID scope{};
  uint16_t gen = 0;
  std::map<uint16_t, base::Key32> keys;
  VaultID vault{};
  gob::Bytes realm_claim;
  gob::Bytes bucket_admin;
  uint16_t bucket_admin_from = 0;
  gob::Bytes founder;

  static const gob::Record<ScopeKeysWire>& Gob();
  friend bool operator==(const ScopeKeysWire&, const ScopeKeysWire&) = default;
};

struct VaultEntry {
  VaultID vault_id{};
  std::string node;
  int64_t ws_port = 0;
  std::string name;
  std::vector<std::string> prior_names;
  int64_t added_at = 0;
  int64_t updated_at = 0;  // of node, ws_port, name, prior_names and forgotten_at
  KeyringFile keyring;
  std::optional<base::Key32> master;
  std::vector<ScopeKeysWire> scopes;
  int64_t forgotten_at = 0;
  int64_t deleted_at = 0;
  bool deleted_files = false;
  gob::Bytes founder;
  std::vector<Watch> watches;
  std::optional<base::Key32> personal_key;

  bool Forgotten() const { return forgotten_at != 0 || deleted_at != 0; }
  bool Deleted() const { return deleted_at != 0; }

  static const gob::Record<VaultEntry>& Gob();
  friend bool operator==(const VaultEntry&, const VaultEntry&) = default;
};

// An organisation the person owns, keyed by (hub, org); both empty for the person's own.
struct RealmEntry {
  std::string hub;
  std::string org;
  base::Key32 seed;  // of the current generation
  int64_t created_at = 0;
  NodeRef home;
  uint32_t gen = 0;
  RealmNames names;
  base::Key32 root;       // generation 0's seed; all zero when not held
  base::Key32 prev_seed;  // all zero when none is kept
  uint32_t prev_gen = 0;
  int64_t gen_at = 0;
  base::Key32 pending_seed;
  uint32_t pending_gen = 0;  // 0 when nothing is pending
  gob::Bytes pending_record;

  vsync::Realm Realm() const { return vsync::Realm{seed, gen, names, root}; }
  // The previous generation; nothing when `prev_seed` is all zero. At generation 0 it carries
  // no names and no root.
  std::optional<vsync::Realm> Previous() const;
  // Whether `other` has this entry's key.
  bool SameKey(const RealmEntry& other) const;

  static const gob::Record<RealmEntry>& Gob();
  friend bool operator==(const RealmEntry&, const RealmEntry&) = default;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_PERSON_RECORDS_H_

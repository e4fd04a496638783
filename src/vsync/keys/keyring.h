// Keyring: one device's keys for one vault. It holds this device's X25519 pair, the vault master
// (owner rings) or home-scope keys handed to it (member rings), the previous master during a
// rotation, the key file as it stands, and the shared scopes' keys. It seals and opens every chunk
// of the document store.
//
//   auto ring = Open(keyring_file, device_file);            // this device's ring for the vault
//   auto sealed = (*ring)->Seal(kind, payload, chunk_key);
//   auto opened = (*ring)->Open(*sealed, chunk_key);
//
// Copy-on-write: every operation that changes the master, the wraps or the file returns a new ring
// and leaves this one as it was. Only the home keys, the scope set, the capability ticket and the
// creation claims change in place, the first three each by one atomic store; the scope set's
// installs are serialised among themselves (and with those of every copy of the ring), so that a
// change made from the installed set loses none installed meanwhile. AddDeviceWrap,
// AddRetiringWrap, AuthorizeDevice, CarryOver and EnableRecovery change the ring they are called on
// and take no lock: such a ring must not be in use by another thread at the time.
//
// Thread safety: a published ring may be read (sealing and opening included) from any number of
// threads while its home keys or scope set are replaced.
#ifndef TAVRY_VSYNC_KEYS_KEYRING_H_
#define TAVRY_VSYNC_KEYS_KEYRING_H_

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/chunk_sealer.h"
#include "vsync/keys/creation_claims.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/key_scopes.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::vsync {

inline const base::Error ErrKeyringNoVault = base::Error::New("vsync: keyring names no vault");
inline const base::Error ErrNoDeviceWrap =
    base::Error::New("vsync: keyring has no wrap for this device");
inline const base::Error ErrDeviceMisnamed = base::Error::New(
    "vsync: device.json and keyring.json name this device differently: one of them is damaged");
inline const base::Error ErrNoMasterKey =
    base::Error::New("vsync: this device holds no master key; an owner's device does");
inline const base::Error ErrMalformedChunk = base::Error::New("vsync: malformed chunk");
inline const base::Error ErrUnrecognizedChunk =
    base::Error::New("vsync: unrecognized chunk format");
inline const base::Error ErrNoKeyForNote = base::Error::New("vsync: no key for this note");
inline const base::Error ErrGenerationNotHeld =
    base::Error::New("vsync: a generation this device does not hold");

struct DeviceInfo {
  DeviceID id{};
  std::string name;
  std::string platform;
  bool is_self = false;
};

// One scope key a device may prove in a session.
struct ScopeAuth {
  ScopeID scope{};
  base::Key32 key;
};

// The common sealing step: `payload` compressed when it pays, sealed under `key` with the given
// generations in the header and `chunk_key` bound in.
base::Result<std::vector<uint8_t>> SealChunk(uint8_t kind, base::ByteSpan payload,
                                             uint16_t scope_gen, uint16_t note_gen,
                                             const base::Key32& key, const ChunkKey& chunk_key);

class Keyring;
using KeyringPtr = std::shared_ptr<Keyring>;

// A ring with the files its maker writes.
struct MadeRing {
  KeyringPtr ring;
  KeyringFile file;
  DeviceFile device;
};

// A changed ring (or the same ring, when `changed` is false) with its file.
struct RingChange {
  KeyringPtr ring;
  KeyringFile file;
  bool changed = true;
};

// ---- Making and opening rings ----

// A new vault with this device as its only owner device; `claimer` may be null.
base::Result<MadeRing> NewVaultIn(VaultClaimer* claimer);
// A member ring (no master, home keys installed later) for an existing vault on a new device.
base::Result<MadeRing> MemberReplica(const VaultID& vault);
// A member ring keeping the markers of `file`.
base::Result<MadeRing> MemberReplicaFrom(const KeyringFile& file);
// An owner ring for an existing vault on a new device, given its master.
base::Result<MadeRing> OwnerReplica(const KeyringFile& file, const base::Key32& master);
// An owner ring of a fresh vault whose "limitedTo" names `vault`.
base::Result<MadeRing> LimitedReplica(const VaultID& vault);
// This device's ring from its two files: CheckProtection's errors, ErrKeyringNoVault for a zero
// vault id, ErrDeviceMisnamed when the device file's id is zero or the key file lists the
// device's box key under another id and never under this one, ErrNoDeviceWrap when no wrap names
// the device (in a ring with a master) or it does not open to 32 bytes.
base::Result<KeyringPtr> Open(const KeyringFile& file, const DeviceFile& device);

class Keyring final : public ChunkSealer, public std::enable_shared_from_this<Keyring> {
 public:
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // ---- Identity and the key file ----
  DeviceID device_id() const override { return device_id_; }
  PubKey PublicKey() const { return pub_; }
  // This device's private X25519 box key, for boxes between devices that list each other.
  const base::Key32& BoxPrivateKey() const { return priv_; }
  VaultID vault_id() const { return file_.vault_id; }
  ScopeID HomeScope() const { return file_.vault_id; }
  KeyringFile File() const { return file_; }
  std::optional<base::Key32> Master() const;
  bool HasMaster() const { return has_master_; }
  uint64_t CapabilityEpoch() const override { return cap_ticket_.load(); }
  // A new ring sharing this one's keys, file, home keys and scope set; its ticket starts at 0.
  KeyringPtr Copy() const;
  // Shares `held`'s scope set, creation claims and scope installs, as a copy of it would, for a
  // ring opened from another device's file that is to take over from `held`. Only on a ring not
  // in use yet.
  void TakeScopesOf(const Keyring& held);

  // ---- Devices ----
  base::Result<KeyringFile> AuthorizeDevice(const DeviceID& id, const PubKey& pub);
  struct Added {
    KeyringPtr ring;
    bool added = false;
  };
  base::Result<Added> AddDevice(const DeviceID& id, const PubKey& pub) const;
  std::vector<DeviceInfo> Devices() const;
  std::optional<PubKey> DevicePub(const DeviceID& id) const;
  std::optional<VaultID> LimitedTo() const;

  // ---- Home-scope keys and derived identifiers ----
  void SetHomeKeys(const std::optional<ScopeKeys>& keys);
  ScopeKeys HomeKeys() const;
  std::optional<base::Key32> HomeKeyAt(uint16_t gen) const;
  struct GenKey {
    uint16_t gen = 0;
    base::Key32 key;  // all zero when it can be neither found nor derived
  };
  GenKey HomeKey() const;
  bool RetiredHomeGen(uint16_t gen) const;
  Hash32 DiscoveryID() const;
  std::array<uint8_t, 8> StateEpoch() const;
  Hash32 RecoveryID() const;
  Hash32 MasterFingerprint() const;
  const std::vector<uint8_t>& RealmClaim() const { return file_.realm_claim; }
  std::array<uint8_t, 16> IdentitySpace(const RealmClaims& claims) const;
  RingChange WithRealmClaim(base::ByteSpan claim, const RealmClaims& claims) const;
  struct AdminFrom {
    uint16_t from = 0;
    bool bound = false;
  };
  AdminFrom BucketAdminFrom() const { return {file_.bucket_admin_from, file_.buckets_bound}; }
  RingChange SetBucketAdminFrom(uint16_t gen) const;

  // ---- Scope keys and content keys ----
  // Takes over `set` (its home entry moves to the home keys, its reserved-document index is
  // built) and installs it, with every scope AddScopeKeys added that it lacks; null installs an
  // empty set.
  void SetScopes(std::shared_ptr<ScopeSet> set);
  void SetScopeKeys(std::map<ScopeID, ScopeKeys> scopes,
                    const std::map<NoteID, uint16_t>* note_gens);
  // Installs the keys of every scope of `scopes` (the home left out) the installed set lacks,
  // beside those it holds, and keeps them in every later install of a set that lacks them until
  // SettleAddedScopes: a set built from a reading of the held keys made before they were added
  // would otherwise let them go, and what is written under them meanwhile would find no key.
  // Whether any was added.
  bool AddScopeKeys(const std::map<ScopeID, ScopeKeys>& scopes);
  // Whoever builds the set has read the held keys since the last AddScopeKeys: later installs
  // keep none of the scopes it added.
  void SettleAddedScopes();
  std::optional<ScopeKeys> ScopeKeysFor(const ScopeID& scope) const;
  std::vector<ScopeID> JoinedScopes() const;
  // The installed set (read only; never null).
  std::shared_ptr<const ScopeSet> Scopes() const;
  std::map<NoteID, ScopeID> NoteOwners() const;
  std::optional<ScopeID> ScopeOfDoc(const NoteID& note) const;
  std::optional<uint16_t> ScopeGenFor(const NoteID& note) const;
  std::optional<base::Key32> ScopeKeyAt(uint16_t gen, const ScopeID& scope) const {
    return ScopeKeyDeriving(gen, 0, scope);
  }
  std::optional<base::Key32> NoteKeyAt(uint16_t scope_gen, uint16_t note_gen,
                                       const NoteID& note) const;
  struct GenKeyFound {
    uint16_t gen = 0;
    base::Key32 key;
  };
  std::optional<GenKeyFound> AssetKeyFor(const NoteID& asset) const;
  std::vector<base::Key32> ContentKeysAt(uint8_t kind, uint16_t scope_gen, uint16_t note_gen,
                                         const NoteID& note) const;
  struct SealKey {
    uint16_t scope_gen = 0;
    uint16_t note_gen = 0;
    base::Key32 key;
  };
  std::optional<SealKey> SealKeyFor(const NoteID& note) const;
  ScopeID ScopeOf(const NoteID& note) const;
  std::optional<uint16_t> ScopeGenNow(const ScopeID& scope) const;
  // The notes being made under a scope before the set names their owner: ScopeOf, sealing and
  // NoteOwners count them. Shared with every copy of this ring.
  CreationClaims& Claims() const { return *claims_; }

  // ---- Sealed chunks and session tags ----
  base::Result<std::vector<uint8_t>> Seal(uint8_t kind, base::ByteSpan payload,
                                          const ChunkKey& key) const override;
  base::Result<OpenedChunk> Open(base::ByteSpan sealed, const ChunkKey& key) const override;
  base::Result<std::vector<uint8_t>> SealUnder(uint8_t kind, base::ByteSpan payload,
                                               uint16_t scope_gen, uint16_t note_gen,
                                               const ChunkKey& chunk_key,
                                               const base::Key32& key) const;
  std::optional<base::Key32> OpeningKey(base::ByteSpan sealed, const ChunkKey& key) const;
  struct OpeningGens {
    uint16_t scope_gen = 0;
    uint16_t note_gen = 0;
    base::Key32 key;
  };
  std::optional<OpeningGens> OpeningKeyGens(base::ByteSpan sealed, const ChunkKey& key) const;
  std::optional<ScopeAuth> AuthFor(const ScopeID& scope) const;
  std::vector<ScopeAuth> AuthCandidates() const;

  // ---- Device proofs ----
  // This device's signature over `message` by its X25519 key (base/x25519_sign.h), which
  // X25519Verify checks against the key the file lists for the device.
  std::array<uint8_t, 96> SignAsDevice(base::ByteSpan message) const;

  // ---- Rotation, revocation and recovery ----
  bool Rotating() const { return has_prev_; }
  bool StoreResealed() const { return file_.store_resealed; }
  uint16_t KeyGen() const { return file_.key_gen; }
  base::Result<RingChange> Rotate() const;
  base::Result<RingChange> Rotated(uint16_t gen, const std::set<DeviceID>& excluded,
                                   const base::Key32& master) const;
  base::Result<RingChange> Revoke(const DeviceID& device) const;
  // A copy holding `master` at key generation `epoch`, for a device that had none: this device's
  // wrap its only one, no recovery or retiring wraps, not marked resealed or home-only. The
  // sealing error for an all-zero master.
  base::Result<RingChange> TakeUpMaster(uint16_t epoch, const base::Key32& master) const;
  base::Result<KeyringFile> CarryOver(const Keyring* previous);
  RingChange MarkStoreResealed() const;
  RingChange FinishRotation() const;
  base::Result<KeyringFile> EnableRecovery(std::string_view passphrase);

  // ---- Scoped identifiers and bucket keys ----
  std::array<uint8_t, 16> VaultDeviceID(const VaultID& vault, const DeviceID& device) const;
  std::optional<AdminKeyPair> AdminKey() const;
  std::optional<AdminKeyPair> RetiringAdminKey() const;
  std::optional<RendezvousKey> RendezvousKeyFor(const ScopeID& scope) const;
  RendezvousKey HomeRendezvousKey() const;
  std::optional<Hash32> ScopeRendezvous(const ScopeID& scope) const;

 private:
  struct Token {};  // only the makers below construct rings

 public:
  explicit Keyring(Token) {}

 private:
  friend base::Result<MadeRing> NewVaultIn(VaultClaimer*);
  friend base::Result<MadeRing> MemberReplica(const VaultID&);
  friend base::Result<MadeRing> MemberReplicaFrom(const KeyringFile&);
  friend base::Result<MadeRing> OwnerReplica(const KeyringFile&, const base::Key32&);
  friend base::Result<MadeRing> LimitedReplica(const VaultID&);
  friend base::Result<KeyringPtr> Open(const KeyringFile&, const DeviceFile&);

  base::Result<void> AddDeviceWrap(const DeviceID& id, const PubKey& pub);
  base::Result<void> AddRetiringWrap(const DeviceID& id, const PubKey& pub, const base::Key32& key);
  std::optional<base::Key32> ScopeKeyDeriving(uint16_t gen, int depth, const ScopeID& scope) const;
  base::Result<RingChange> RotateTo(uint16_t gen, const std::set<DeviceID>& excluded,
                                    const base::Key32& master) const;
  static KeyringPtr Make() { return std::make_shared<Keyring>(Token{}); }
  // A ring of the given device keys, with nothing else set.
  static KeyringPtr MakeFor(const DeviceID& id, const PubKey& pub, const base::Key32& priv);
  // A ring of a new device: random id and X25519 pair.
  static KeyringPtr MakeFresh();
  // A random master that is not all zero.
  static base::Key32 RandomMaster();
  // Lists this ring's own device in its file and makes the device file for it.
  base::Result<MadeRing> WithOwnDevice();
  // The scope set's installs, and the scopes AddScopeKeys added that installs keep; shared with
  // every copy of the ring.
  struct ScopeInstalls {
    base::Mutex mu;
    std::map<ScopeID, ScopeKeys> added ABSL_GUARDED_BY(mu);
  };
  void InstallScopes(std::shared_ptr<ScopeSet> set) ABSL_EXCLUSIVE_LOCKS_REQUIRED(installs_->mu);
  void BumpCapabilities();
  uint16_t HomeGenNow() const;
  // Reads of the atomic cells: one load per call.
  std::shared_ptr<const ScopeKeys> LoadHome() const { return home_.load(); }
  std::shared_ptr<const ScopeSet> LoadScopes() const;
  ScopeID ScopeForIn(const ScopeSet& set, const NoteID& note) const;
  // The scope whose key seals and opens `note`: ScopeForIn's answer, but nothing for a reserved
  // document of a shared scope this ring does not hold (ScopeForIn routes it to the home scope).
  std::optional<ScopeID> KeyScopeIn(const ScopeSet& set, const NoteID& note) const;
  // The key a shared scope holds directly for its current generation.
  std::optional<base::Key32> HeldCurrentKey(const ScopeID& scope) const;
  std::optional<base::Key32> ScopeKeyIn(const ScopeSet& set, uint16_t gen, int depth,
                                        const ScopeID& scope) const;
  std::optional<uint16_t> ScopeGenIn(const ScopeSet& set, const ScopeID& scope) const;
  std::optional<SealKey> SealKeyIn(const ScopeSet& set, const NoteID& note) const;
  std::vector<base::Key32> CandidatesIn(const ScopeSet& set, uint8_t kind, uint16_t scope_gen,
                                        uint16_t note_gen, const NoteID& note) const;

  DeviceID device_id_{};
  PubKey pub_{};
  base::Key32 priv_;
  base::Key32 master_;
  bool has_master_ = false;
  base::Key32 prev_;
  bool has_prev_ = false;
  KeyringFile file_;
  std::atomic<std::shared_ptr<const ScopeKeys>> home_;
  std::atomic<std::shared_ptr<const ScopeSet>> scopes_;
  std::atomic<uint64_t> cap_ticket_{0};
  std::shared_ptr<CreationClaims> claims_ = std::make_shared<CreationClaims>();
  std::shared_ptr<ScopeInstalls> installs_ = std::make_shared<ScopeInstalls>();
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEYRING_H_

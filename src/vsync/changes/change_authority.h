// Who may sign and who is believed: the signer this device writes changes with, the keys the
// membership publishes for devices, and the verdict on a change that arrived from elsewhere.
//
//   DeviceSigner signer(device, user, device_key);             // this device's identity
//   DeviceKeys keys;  keys.Publish(device, device_key.Pub);    // what the membership publishes
//   KnownAuthors authority(keys);                              // or the vault's own Authorizer
//   Verdict v = JudgeArrivedChange(&keys, authority, key, envelope);   // kAllow, kHold, kRefuse
//
// A change whose author device has no published key is never allowed: the least authority holds
// it until the membership names the device. Thread safety: every class here may be used from any
// thread.
#ifndef TAVRY_VSYNC_CHANGES_CHANGE_AUTHORITY_H_
#define TAVRY_VSYNC_CHANGES_CHANGE_AUTHORITY_H_

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "vident/identity.h"
#include "vsync/changes/envelope.h"

namespace tavry::vsync {

class Signer {
 public:
  virtual ~Signer() = default;
  // The attribution a change of `note` is signed with; nothing when this device has no identity
  // for the vault.
  virtual std::optional<Attribution> AttributionFor(const NoteID& note) const = 0;
  virtual Signature Sign(base::ByteSpan message, const NoteID& note) const = 0;
};

class Verifier {
 public:
  virtual ~Verifier() = default;
  // The Ed25519 key the membership publishes for `device`.
  virtual std::optional<PubKey> SigningKey(const DeviceID& device) const = 0;
  // Whether `device` belongs to `user`: a device whose envelope names another user than the one
  // its membership record gives signed as somebody else. Yes when the verifier keeps no users.
  virtual bool Vouches(const DeviceID& device, const UserID16& user) const {
    (void)device;
    (void)user;
    return true;
  }
  // Whether the verifier holds a record of `device`, whether its key signs or not: a device it
  // knows and gives no key for is revoked or left out, and nothing else may vouch for it.
  virtual bool Knows(const DeviceID& device) const { return SigningKey(device).has_value(); }
  // The key recorded for `device`, whether or not its signatures are still believed: what a
  // device since revoked or left out signed while its key was good is checked against it.
  virtual std::optional<PubKey> RecordedKey(const DeviceID& device) const {
    return SigningKey(device);
  }
  // Changes whenever a key is published; 0 when the verifier does not count.
  virtual uint64_t Epoch() const { return 0; }
};

// Signs with this device's signing key, as `user`, under the manifest heads last set.
class DeviceSigner final : public Signer {
 public:
  DeviceSigner(const DeviceID& device, const UserID16& user, vident::DeviceKey key);
  void SetManifest(Heads heads);
  // The provenance of the next changes of every note without one of its own; an empty one
  // clears it.
  void SetProvenance(Provenance prov);
  // The provenance of the next changes of `note` alone; an empty one clears it.
  void SetNoteProvenance(const NoteID& note, Provenance prov);
  std::optional<Attribution> AttributionFor(const NoteID& note) const override;
  Signature Sign(base::ByteSpan message, const NoteID& note) const override;

 private:
  DeviceID device_;
  UserID16 user_;
  vident::DeviceKey key_;
  mutable base::Mutex mu_;
  Heads manifest_ ABSL_GUARDED_BY(mu_);
  Provenance prov_ ABSL_GUARDED_BY(mu_);
  std::map<NoteID, Provenance> note_prov_ ABSL_GUARDED_BY(mu_);
};

// The device keys known to this vault.
class DeviceKeys final : public Verifier {
 public:
  void Publish(const DeviceID& device, const PubKey& key);
  std::optional<PubKey> SigningKey(const DeviceID& device) const override;
  uint64_t Epoch() const override { return epoch_.load(); }

 private:
  std::atomic<uint64_t> epoch_{0};
  mutable base::SharedMutex mu_;
  std::map<DeviceID, PubKey> keys_ ABSL_GUARDED_BY(mu_);
};

// What change authority answers on an arrived change or base. A value the store does not know
// holds the chunk, as kHold does: nothing is let in that was not plainly allowed.
enum class Verdict : uint8_t { kHold = 0, kAllow = 1, kRefuse = 2 };

// The note's changes held in the quarantine: hash -> change bytes.
using HeldChanges = std::map<Hash32, std::vector<uint8_t>>;

// Judges arrived chunks whose signature checked out under a published key. The optional
// questions answer nothing when the authority does not offer them; the store then asks MayWrite.
// Each question on a change or a base carries the envelope's 64-byte signature.
class Authorizer {
 public:
  virtual ~Authorizer() = default;
  virtual Verdict MayWrite(const ChunkKey& key, const Attribution& author) const = 0;
  // A change of a reserved document, with the note's held changes at hand.
  virtual std::optional<Verdict> MayWriteChange(const ChunkKey&, const Attribution&,
                                                base::ByteSpan /*signature*/,
                                                base::ByteSpan /*change*/,
                                                const std::function<HeldChanges()>&) const {
    return std::nullopt;
  }
  // A change of a membership document (the home manifest or a scope's) signed by a device that
  // no verifier publishes yet, as the first changes from another person's device are: the
  // records naming that device travel in the same pending batch. An answer other than kHold
  // vouches that the authority itself checked the signature under a device record certified
  // from the founder this device trusts. Nothing: the change is held until the device is named.
  virtual std::optional<Verdict> MayWriteUnpublished(const ChunkKey&, const Attribution&,
                                                     base::ByteSpan /*signature*/,
                                                     base::ByteSpan /*change*/,
                                                     const std::function<HeldChanges()>&) const {
    return std::nullopt;
  }
  // The same for a base of a membership document (its snapshot record), whose own document
  // must name and certify the signing device.
  virtual std::optional<Verdict> MayAdoptUnpublishedBase(const ChunkKey&, const Attribution&,
                                                         base::ByteSpan /*signature*/,
                                                         base::ByteSpan /*record*/) const {
    return std::nullopt;
  }
  // A snapshot already in the slot of a membership document when a store opens again, signed by
  // a device no verifier publishes yet: kAllow only where the authority vouches, as for
  // MayAdoptUnpublishedBase, that it checked the signature under a device certified from the
  // founder this device trusts. Nothing: judged as MayAdoptUnpublishedBase judges.
  virtual std::optional<Verdict> MayKeepStoredBase(const ChunkKey&, const Attribution&,
                                                   base::ByteSpan /*signature*/,
                                                   base::ByteSpan /*record*/) const {
    return std::nullopt;
  }
  // A change of an ordinary note.
  virtual std::optional<Verdict> MayWriteNoteChange(const ChunkKey&, const Attribution&,
                                                    base::ByteSpan /*signature*/,
                                                    base::ByteSpan /*change*/) const {
    return std::nullopt;
  }
  // A snapshot base (kind 3 under a hashed key) of a reserved document.
  virtual std::optional<Verdict> MayAdoptBase(const ChunkKey&, const Attribution&,
                                              base::ByteSpan /*signature*/,
                                              base::ByteSpan /*record*/) const {
    return std::nullopt;
  }
};

// The least authority: a change is allowed only when its author device has a published key.
class KnownAuthors final : public Authorizer {
 public:
  explicit KnownAuthors(const Verifier& keys) : keys_(keys) {}
  Verdict MayWrite(const ChunkKey& key, const Attribution& author) const override;

 private:
  const Verifier& keys_;
};

// No error when the verifier is absent or knows no key for the device (the authorizer decides);
// ErrBadSignature when the known key does not verify the binding.
// Whether the change's signature verifies under `pub` and the verifier vouches for the user its
// attribution names.
bool SignedAsAttributed(const Verifier& verifier, const PubKey& pub, base::ByteSpan signature,
                        const ChunkKey& key, const Attribution& attribution);

base::Result<void> VerifyEnvelope(const Verifier* verifier, base::ByteSpan signature,
                                  const ChunkKey& key, const Attribution& attribution);

// The verdict on an arrived change: kRefuse (and `on_bad_signature` called) when its signature
// fails under a known key, else the authorizer's verdict.
Verdict JudgeArrivedChange(
    const Verifier* verifier, const Authorizer& authority, const ChunkKey& key,
    const DecodedEnvelope& envelope,
    const std::function<void(const ChunkKey&, const Attribution&)>& on_bad_signature = {});

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_CHANGES_CHANGE_AUTHORITY_H_

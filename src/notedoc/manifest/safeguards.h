// The signed safeguards of a scope manifest: that a member was removed, that a device was
// revoked, and a removed member's cutoff (the frontier of each note at the removal, after which
// that member's changes no longer land), with the checks every reader applies before one counts.
//
//   RemoveMemberBy(doc, member_id, my_id, now, my_sign_priv).value();
//   Members(doc).at(member_id).Active();   // false once the removal verifies
//
// A statement counts only when its signer may make it, the signer's certificate chain stands,
// and it was signed before the signer's own verified removal. Removals are judged in order of
// their signed time, so two admins removing each other settle alike on every device.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_SAFEGUARDS_H_
#define TAVRY_NOTEDOC_MANIFEST_SAFEGUARDS_H_

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "notedoc/manifest/device_fold.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/statement_tries.h"

namespace tavry::notedoc {

// Note id to frontier text.
using Cutoff = std::map<std::string, std::string>;

// 143 bytes with 32-character ids.
ByteString RemovalBinding(std::span<const uint8_t> founder, const std::string& member,
                          const std::string& by, int64_t at);
// 146 bytes with 32-character ids. The revoked generation is not signed.
ByteString RevocationBinding(std::span<const uint8_t> founder, const std::string& device,
                             const std::string& by, int64_t at);
// Each note id and frontier text in ascending order of the ids; no count. With `at` 0 the first
// form, which signs no time; otherwise "tavry/member-cutoff/v2", which signs `at` after the
// signer.
ByteString CutoffBinding(std::span<const uint8_t> founder, const std::string& user,
                         const std::string& by, const Cutoff& cutoff, int64_t at = 0);

// A member may remove themself; otherwise a member of rank 4 or more anyone ranked no higher.
bool MayRemove(const Member& signer, const Member& target);

// The checks over one manifest's raw members, with the removals verified so far.
class Judge {
 public:
  Judge(const Reader& r, const MemberMap& raw);

  // The signer's chain stands (always for the target themself or a scope without an id).
  bool SignerStands(const Member& signer, const Member& target);
  bool MayRevoke(const Member& signer, const Device& d);
  // Each statement with a signed time must be signed before its signer's own verified removal.
  bool RemovalVerified(const Member& m);
  bool RevocationVerified(const Device& d);
  // A cutoff is judged at its signed time `at`, never before the user's own removal; one of the
  // first form (`at` 0) at that removal, the only time such a cutoff was signed at.
  bool CutoffVerified(const std::string& user, const std::string& by, std::span<const uint8_t> sig,
                      const Cutoff& cutoff, int64_t at);

  // Clears each removal that does not verify, oldest signed time first, each verified one
  // counting against the statements signed after it.
  // `tries` holds each member's stored removals to try when the folded one does not verify.
  void VerifyRemovals(MemberMap& members,
                      const std::map<std::string, std::vector<Statement>>& tries);
  // Clears each revocation that does not verify; `revoked_gen` comes only from verifying copies.
  DeviceMap VerifyRevocations(std::map<std::string, DeviceDraft>& drafts);

  const ByteString& founder() const { return founder_; }
  const RemovalLedger& removals() const { return removals_; }
  ChainWalk& walk() { return walk_; }

 private:
  const MemberMap& raw_;
  ByteString founder_{};
  std::string scope_id_{};
  int64_t key_gen_;
  RemovalLedger removals_;
  ChainWalk walk_;
};

// One manifest's raw members, the checks over them, and the members after the removal check.
class Checked {
 public:
  explicit Checked(const Reader& r);
  Checked(const Checked&) = delete;
  Checked& operator=(const Checked&) = delete;

  const MemberMap& raw() const { return raw_; }
  const MemberMap& members() const { return members_; }
  Judge& judge() { return judge_; }

 private:
  MemberMap raw_;
  Judge judge_;
  MemberMap members_;
};

// Verified cutoffs by removed user id. Each concurrent copy's entries are tried with each
// concurrent signature before their union; the first pair that verifies counts.
std::map<std::string, Cutoff> Cutoffs(const Reader& r);
// True when any copy of the user's cutoff entry holds a key.
bool CutoffRecorded(const Reader& r, const std::string& user);
// The union of every copy of the user's entry, empty frontiers left out; nothing when none is
// left.
std::optional<Cutoff> RawCutoff(const Reader& r, const std::string& user);

struct RawRemovalValue {
  int64_t at = 0;
  std::string by{};
  ByteString sig{};
};
struct RawRevocationValue {
  int64_t at = 0;
  std::string by{};
  ByteString sig{};
  int64_t gen = 0;
};
RawRemovalValue RawRemoval(const Reader& r, const std::string& member);
RawRevocationValue RawRevocation(const Reader& r, const std::string& device);

inline const base::Error ErrNoFounder =
    base::Error::New("notedoc: this device does not know the scope's founder yet");
inline const base::Error ErrOtherSigner =
    base::Error::New("notedoc: this membership statement names another signer");
inline const base::Error ErrStatementNotAllowed =
    base::Error::New("notedoc: this member may not make that membership statement");

// Writers. `key` is the signer's 64-byte Ed25519 private key. Each fails with "notedoc: this
// device does not know the scope's founder yet" before writing when no 32-byte founder is
// recorded; the rights are not checked here (a statement nobody may make reads as unverified).
base::Result<bool> RemoveMemberBy(Doc& doc, const std::string& member, const std::string& by,
                                  int64_t at, std::span<const uint8_t, 64> key);
base::Result<bool> RevokeDeviceBy(Doc& doc, const std::string& device, const std::string& by,
                                  int64_t at, int64_t gen, std::span<const uint8_t, 64> key);
// Lists a stub for a device the manifest does not know, in the same change.
base::Result<bool> RevokeUnknownDeviceBy(Doc& doc, const std::string& device,
                                         const std::string& user, const std::string& by, int64_t at,
                                         int64_t gen, std::span<const uint8_t, 64> key);
// Written once per user, into fresh maps so that concurrent cutoffs stay apart; signed at the
// user's recorded removal (in the first form when none is recorded).
base::Result<bool> SetCutoffBy(Doc& doc, const std::string& user, const Cutoff& cutoff,
                               const std::string& by, std::span<const uint8_t, 64> key);

// Re-sign a recorded statement that no longer verifies, keeping its time. Errors:
// ErrOtherSigner, ErrStatementNotAllowed and ErrNoFounder.
base::Result<bool> ReaffirmRemoval(Doc& doc, const std::string& member, const std::string& signer,
                                   std::span<const uint8_t, 64> key);
base::Result<bool> ReaffirmRevocation(Doc& doc, const std::string& device,
                                      const std::string& signer, std::span<const uint8_t, 64> key);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_SAFEGUARDS_H_

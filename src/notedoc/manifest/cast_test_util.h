// A cast of people for manifest tests: `owner` founds the scope, `admin` is certified by owner,
// `writer` and `reader` by admin, each with one device whose box key its member signed; `forger`
// belongs nowhere and signs anything. The cast also signs roster entries and profile fields.
//
//   Cast cast;
//   Doc doc = cast.Manifest();
//   std::vector<Doc> merged = Concurrently(doc, edit_a, edit_b);   // both merge orders, reloaded
#ifndef TAVRY_NOTEDOC_MANIFEST_CAST_TEST_UTIL_H_
#define TAVRY_NOTEDOC_MANIFEST_CAST_TEST_UTIL_H_

#include <functional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/profiles.h"
#include "notedoc/manifest/roster.h"

namespace tavry::notedoc::testing {

struct Person {
  std::string id;  // the user id of `key`
  base::Ed25519Pair key;
  Role role;
  std::string device;  // 32 hex digits
  ByteString box;      // the device's box key in the scope
  std::span<const uint8_t, 64> priv() const { return key.priv.span(); }
  ByteString pub() const { return ByteString(key.pub.begin(), key.pub.end()); }
};

class Cast {
 public:
  Cast();

  const std::string scope = "00112233445566778899aabbccddeeff";
  Person owner, admin, writer, reader, forger;

  // The member record of `p` at `role`, certified by `by` at `at`.
  Member Certified(const Person& p, const Person& by, const Role& role, int64_t at) const;
  // `p`'s record as a joiner through `link` (base64url of 16 bytes) at `at`, on the grant
  // `inviter` signed with the deadline, and the joiner's own signature.
  Member Joined(const Person& p, const Person& inviter, const std::string& link, int64_t at,
                int64_t deadline) const;
  // `p`'s device with its box signed by `signer` (by default its own member).
  Device DeviceOf(const Person& p, const ByteString& box, const Person* signer = nullptr) const;
  // A manifest founded by owner holding the four members and their devices.
  Doc Manifest() const;
  // Manifest() where writer's device is named "Phone", admin's device revoked by owner and
  // reader's by forger (a revocation that does not verify), both at 5000 for generation 0.
  Doc WithRevokedDevices() const;
  // Manifest() that also holds: `folder` shared at 4000; `note_a` directly, `note_b` through
  // the folder and placed in it, each with a sealed key at generation 1; the attachment `asset`
  // (embedded by note_a) under "asset:" + `digest`; and admin's rotation "r1" of generation 1
  // sealed to each member's device.
  Doc Holding() const;

  // A rotation record signed by `by` over `scope_hex` (the cast's scope by default).
  ScopeKeyWrap Rotation(const Person& by, int64_t gen, const std::string& rotation,
                        std::map<std::string, ByteString> to, int64_t at,
                        const std::string* scope_hex = nullptr) const;
  // Records `w` as it is.
  void Record(Doc& doc, const ScopeKeyWrap& w) const;

  const std::string folder = "f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0";
  const std::string note_a = "a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0";
  const std::string note_b = "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0";
  const std::string asset = "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0";
  const std::string digest = std::string(64, 'd');
  // A roster entry for `id` recorded and signed by `by` at `at`, bound to the scope id (the
  // manifest is the vault's home one).
  notedoc::Person Listed(const std::string& id, const std::string& name, const Role& role,
                         const Person& by, int64_t at) const;
  // A self field of `p`, and a field about `person` given by `by`, each signed at `at`.
  ProfileField SelfOf(const Person& p, const std::string& field, const std::string& value,
                      int64_t at) const;
  ProfileField GivenBy(const Person& by, const std::string& person, const std::string& field,
                       const std::string& value, int64_t at) const;
};

ByteString Sign(const Person& p, const ByteString& message);

// Forks of `base` edited apart, then merged both ways (and one reloaded): every result holds the
// same changes.
std::vector<Doc> Concurrently(Doc& base, const std::function<void(Doc&)>& a,
                              const std::function<void(Doc&)>& b);

}  // namespace tavry::notedoc::testing

#endif  // TAVRY_NOTEDOC_MANIFEST_CAST_TEST_UTIL_H_

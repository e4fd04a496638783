// Sealed state files: a vault's local state files sealed to this device's X25519 box key under a
// label naming the file, so a copy of the folder shows nothing and one file cannot pass for
// another.
//
// Format of a sealed file (all of it):
//   magic    12 bytes  "tavry-state" and a zero byte
//   version   1 byte   1
//   box      rest      anonymous sealed box (crypto_box_seal) to the device's public key of
//                        label length  2 bytes, big-endian
//                        label         n bytes
//                        contents      rest
// A file is sealed when it is at least 12 bytes long and begins with the magic; any other file
// is plain. Without a sealer plain files are read as they are; with one, only Reseal takes them
// in, and Read refuses them.
//
//   Sealer s = Sealer::New(pub, priv);
//   s.Write(path, "state/index.json", json, 0600);
//   auto contents = s.Read(path, "state/index.json");
//
// Thread safety: a Sealer never changes after it is made; share it freely.
#ifndef TAVRY_STATEFILE_STATEFILE_H_
#define TAVRY_STATEFILE_STATEFILE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"

namespace tavry::statefile {

inline const base::Error ErrNotSealed = base::Error::New("statefile: not sealed");
inline const base::Error ErrMalformed = base::Error::New("statefile: malformed sealed state file");
inline const base::Error ErrNoDeviceKey =
    base::Error::New("statefile: sealed, and this device has no key for it");
inline const base::Error ErrOtherFile =
    base::Error::New("statefile: sealed state file names another file");

inline constexpr std::string_view kMagic{"tavry-state\0", 12};
inline constexpr uint8_t kVersion = 1;

// Whether `data` begins with the magic.
bool Sealed(base::ByteSpan data);

class Sealer {
 public:
  // No sealer: plain files are written and read.
  Sealer() = default;
  // No sealer when `pub` is all zero. `priv` may be all zero (the device's private key is locked):
  // such a sealer still seals but cannot open.
  static Sealer New(const std::array<uint8_t, 32>& pub, const base::Key32& priv);

  bool Sealing() const { return sealing_; }
  bool CanOpen() const { return sealing_ && !priv_.IsZero(); }

  // The sealed file for `contents` under `label`. ErrNoDeviceKey with no sealer; "statefile:
  // label too long" for a label over 65,535 bytes.
  base::Result<std::vector<uint8_t>> Seal(std::string_view label, base::ByteSpan contents) const;
  // The contents of a sealed file. ErrNotSealed for a file without the magic; ErrMalformed for the
  // magic alone, another version, a box that does not open (another device's file, damaged
  // bytes) or a short inner message; ErrNoDeviceKey when this sealer cannot open; ErrOtherFile
  // (naming the stored label) when the file was sealed under another label.
  base::Result<base::SecretBytes> Open(std::string_view label, base::ByteSpan data) const;

  // The file's contents: opened when sealed; a plain file as it is with no sealer, ErrMalformed
  // with one (a damaged magic, a file cut short, a plain file put in a sealed one's place). Read
  // errors (a missing file included) and Open's other errors are returned.
  base::Result<std::vector<uint8_t>> Read(const std::string& path, std::string_view label) const;
  // Replaces the file atomically: sealed under `label` with a sealer (nothing is written when
  // sealing fails), plain without one.
  base::Result<void> Write(const std::string& path, std::string_view label, base::ByteSpan contents,
                           uint32_t perm) const;
  // Seals a plain file in place. Does nothing with no sealer, for a missing or unreadable file
  // and for a file already sealed; only a write failure is reported.
  base::Result<void> Reseal(const std::string& path, std::string_view label, uint32_t perm) const;

 private:
  bool sealing_ = false;
  std::array<uint8_t, 32> pub_{};
  base::Key32 priv_;
};

}  // namespace tavry::statefile

#endif  // TAVRY_STATEFILE_STATEFILE_H_

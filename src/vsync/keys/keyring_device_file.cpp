/*
 * Turns a device record into the text of device.json and back, sealing the private keys on the way
 * out and opening them on the way in when the mode asks for it. MarshalDevice and ParseDevice
 * share no state but the process-wide key behind atrest::Key(), which must be the same one for a
 * sealed file to open again. ParseDevice checks public keys against the private keys once these
 * are readable. Without a key it hands the record back unopened, and CheckProtection then tells
 * the caller why it cannot be used.
 */
#include <fmt/format.h>

#include <algorithm>

#include "atrest/atrest.h"
#include "base/crypto.h"
#include "base/json_fields.h"
#include "base/quote.h"
#include "vident/identity.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::vsync {
namespace {

using base::jsonfields::Json;

// Seal and Open are both given this label, so the two calls must keep using the same one.
constexpr std::string_view kSealLabel = "tavry/device-keys/v1";
// Stamped by MintDeviceSigning. ParseDevice still reads a higher version; only CheckProtection
// refuses it.
constexpr int64_t kDeviceVersion = 1;

// An empty mode, as in a file without "protection", counts as "none". Any other text counts as
// protected, so an unknown mode is not taken for a plain file.
bool Protected(std::string_view mode) { return !mode.empty() && mode != atrest::kModeNone; }

base::Error ModeRefused(std::string_view mode) {
  return base::Error::WrapText(
      fmt::format("{}: mode {}", ErrDeviceProtected.Text(), base::Quote(mode)), ErrDeviceProtected);
}

// Keeps the cause in the chain beside ErrDeviceProtected, so base::Is can still tell a missing key
// from a wrong one.
base::Error ProtectedBecause(const base::Error& cause) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrDeviceProtected.Text(), cause.Text()),
                               ErrDeviceProtected, cause);
}

}  // namespace

std::optional<DeviceFile::SigningPair> DeviceFile::SigningKey() const {
  // The copies below write into arrays of fixed size, so both lengths must be exact before they
  // run.
  if (sign_pub.size() != 32 || sign_priv.size() != 64) return std::nullopt;
  SigningPair pair;
  std::copy(sign_pub.begin(), sign_pub.end(), pair.pub.begin());
  std::copy(sign_priv.begin(), sign_priv.end(), pair.priv.data());
  return pair;
}

bool DeviceFile::Locked() const { return Protected(protection.mode) && priv.IsZero(); }

base::Result<void> DeviceFile::CheckProtection() const {
  // Checked before the mode, so a version 2 file is refused even when its mode is "none".
  if (version > kDeviceVersion) {
    return base::Error::WrapText(
        fmt::format("{}: device.json is version {}, this build understands {}",
                    ErrDeviceProtected.Text(), version, kDeviceVersion),
        ErrDeviceProtected);
  }
  const std::string& mode = protection.mode;
  if (!Protected(mode)) return base::Ok();
  // Comes before the test for a missing key, so an unknown mode is named as such in the error.
  if (!atrest::Valid(mode)) return ModeRefused(mode);
  if (!sealed.empty() && priv.IsZero()) return ProtectedBecause(atrest::ErrNoKey);
  return base::Ok();
}

base::Result<DeviceFile> NewDeviceFile() {
  // libsodium's random source cannot fail, so "device keypair: %w" has no cause to carry here.
  base::X25519Pair pair = base::X25519Random();
  DeviceFile file;
  base::RandomBytes(file.device_id);
  file.pub = pair.pub;
  file.priv = pair.priv;
  // The signing vectors are still empty here, so this call mints a pair and also raises version
  // from 0 to 1.
  TAVRY_ASSIGN_OR_RETURN(Minted minted, MintDeviceSigning(std::move(file)));
  // The move is spelled out because a member of a local variable would otherwise be copied on
  // return.
  return std::move(minted.file);
}

base::Result<Minted> MintDeviceSigning(DeviceFile file) {
  // One half of the wrong length is enough to replace both: a 32-byte sign_priv beside a good
  // sign_pub leads to a new pair.
  if (file.sign_pub.size() == 32 && file.sign_priv.size() == 64)
    return Minted{std::move(file), false};
  TAVRY_ASSIGN_OR_RETURN(vident::DeviceKey key, vident::NewDeviceKey());
  file.version = kDeviceVersion;
  file.sign_pub.assign(key.pub.begin(), key.pub.end());
  file.sign_priv.assign(key.priv.begin(), key.priv.end());
  return Minted{std::move(file), true};
}

// Settles the mode, salt and private keys in local copies first, then writes the JSON from them,
// so the caller's record keeps its keys in the clear and its salt as it was.
base::Result<std::string> MarshalDevice(const DeviceFile& in) {
  std::string mode =
      in.protection.mode.empty() ? std::string(atrest::kModeNone) : in.protection.mode;
  if (!atrest::Valid(mode)) return ModeRefused(mode);
  std::vector<uint8_t> salt = in.protection.salt;
  // A salt already in the record wins; the process salt only fills an empty one.
  if (atrest::NeedsPassphrase(mode) && salt.empty()) salt = atrest::Salt();

  base::Key32 priv = in.priv;
  base::SecretBytes sign_priv = in.sign_priv;
  std::vector<uint8_t> sealed;
  if (mode != atrest::kModeNone) {
    std::optional<base::Key32> key = atrest::Key();
    // Without a key the write fails instead of falling back to storing the keys in the clear.
    if (!key) {
      return base::Error::WrapText(fmt::format("{}: writing device.json in mode {}",
                                               ErrDeviceProtected.Text(), base::Quote(mode)),
                                   ErrDeviceProtected);
    }
    base::JsonWriter inner;
    inner.BeginObject();
    base::jsonfields::ByteArray(inner, "priv", in.priv);
    if (!in.sign_priv.empty()) inner.Key("signPriv").Bytes(in.sign_priv);
    inner.EndObject();
    std::string plain = inner.Finish().value();
    auto sealed_or = atrest::Seal(kSealLabel, base::Bytes(plain), *key);
    // Wiped before the result is looked at, so the plain text is cleared when sealing fails too.
    base::Wipe(plain.data(), plain.size());
    if (!sealed_or.ok()) return sealed_or.error();
    sealed = std::move(*sealed_or);
    // The outer record now shows an all-zero "priv" and no "signPriv". ParseDevice relies on the
    // zeros to mark a file that was not opened.
    priv = base::Key32();
    sign_priv.clear();
  }

  base::JsonWriter w("  ");
  w.BeginObject();
  w.FieldUnlessEmpty("version", in.version);
  base::jsonfields::ByteArray(w, "deviceId", in.device_id);
  base::jsonfields::ByteArray(w, "pub", in.pub);
  base::jsonfields::ByteArray(w, "priv", priv);
  // The public keys stay outside the seal in every mode, so a locked file still shows them.
  if (!in.sign_pub.empty()) w.Key("signPub").Bytes(in.sign_pub);
  if (!sign_priv.empty()) w.Key("signPriv").Bytes(sign_priv);
  w.Key("protection").BeginObject();
  w.Field("mode", mode);
  if (!salt.empty()) w.Key("salt").Bytes(salt);
  w.EndObject();
  if (!sealed.empty()) w.Key("sealed").Bytes(sealed);
  w.EndObject();
  return w.Finish().value();  // only non-finite numbers fail, and there are none
}

namespace {

// The record as stored, its private keys not yet opened.
base::Result<DeviceFile> ReadDevice(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(Json o, base::jsonfields::Parse(bytes));
  DeviceFile f;
  TAVRY_ASSIGN_OR_RETURN(f.version, base::jsonfields::ReadInt(o, "version"));
  TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(o, "deviceId", f.device_id));
  TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(o, "pub", f.pub));
  TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(o, "priv", f.priv.mutable_span()));
  TAVRY_ASSIGN_OR_RETURN(f.sign_pub, base::jsonfields::ReadBase64(o, "signPub"));
  TAVRY_ASSIGN_OR_RETURN(auto sign_priv, base::jsonfields::ReadBase64(o, "signPriv"));
  // ReadBase64 yields an ordinary vector, so the bytes move into secret storage and the plain copy
  // is wiped.
  f.sign_priv = base::ToSecret(sign_priv);
  base::Wipe(sign_priv.data(), sign_priv.size());
  // A missing or null "protection" leaves the mode empty, which later counts as unprotected; any
  // other non-object is an error.
  if (auto p = o.find("protection"); p != o.end() && !p->is_null()) {
    if (!p->is_object()) return base::Error::New("\"protection\" is not an object");
    TAVRY_ASSIGN_OR_RETURN(f.protection.mode, base::jsonfields::ReadString(*p, "mode"));
    TAVRY_ASSIGN_OR_RETURN(f.protection.salt, base::jsonfields::ReadBase64(*p, "salt"));
  }
  TAVRY_ASSIGN_OR_RETURN(f.sealed, base::jsonfields::ReadBase64(o, "sealed"));
  return f;
}

// Adds the prefix itself, because the key checks run outside the base::Prefixed call that covers
// ReadDevice.
base::Error Unreadable(std::string_view why) {
  return base::Error::New(fmt::format("vsync: reading device.json: {}", why));
}

// A file that names no protection holds its keys in the clear: sealed bytes or a missing private
// key mean the protection was lost to damage, and the file must not pass for an open one.
base::Result<void> CheckPlainKeys(const DeviceFile& f) {
  if (!f.sealed.empty()) return Unreadable("sealed keys in a file without protection");
  if (f.priv.IsZero()) return Unreadable("no private key in a file without protection");
  return base::Ok();
}

// The public keys must be those of the private keys the file holds.
base::Result<void> CheckKeysMatch(const DeviceFile& f) {
  if (!f.priv.IsZero()) {
    auto pub = base::X25519Base(f.priv.span());
    if (!pub || *pub != f.pub) return Unreadable("pub does not match the private key");
  }
  // Signing keys come as a pair or not at all (a file from before signing keys has neither): one
  // without the other is damage.
  if (f.sign_priv.empty() && !f.sign_pub.empty()) {
    return Unreadable("signPriv is missing beside signPub");
  }
  if (f.sign_pub.empty() && !f.sign_priv.empty()) {
    return Unreadable("signPub is missing beside signPriv");
  }
  // The 64 bytes are a 32-byte seed followed by the public key. The public key is derived anew
  // from the seed and compared with both stored copies, so a change to either one shows.
  if (f.sign_priv.size() == 64) {
    base::Ed25519Pair pair =
        base::Ed25519FromSeed(std::span<const uint8_t, 32>(f.sign_priv.data(), 32));
    if (!std::equal(pair.pub.begin(), pair.pub.end(), f.sign_pub.begin(), f.sign_pub.end()) ||
        !std::equal(pair.pub.begin(), pair.pub.end(), f.sign_priv.begin() + 32)) {
      return Unreadable("signPub does not match the signing key");
    }
  }
  return base::Ok();
}

}  // namespace

base::Result<DeviceFile> ParseDevice(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(DeviceFile f,
                         base::Prefixed("vsync: reading device.json: ", ReadDevice(bytes)));
  if (!Protected(f.protection.mode)) {
    TAVRY_RETURN_IF_ERROR(CheckPlainKeys(f));
    TAVRY_RETURN_IF_ERROR(CheckKeysMatch(f));
    return f;
  }
  std::optional<base::Key32> key = atrest::Key();
  // Not an error here: the record comes back as stored, and its keys are not compared.
  if (!key || !atrest::Valid(f.protection.mode)) return f;
  auto plain = atrest::Open(kSealLabel, f.sealed, *key);
  if (!plain.ok()) return ProtectedBecause(plain.error());
  auto inner = base::jsonfields::Parse(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!inner.ok()) {
    return base::Error::WrapText(
        fmt::format("{}: {}", ErrDeviceProtected.Text(), inner.error().Text()), ErrDeviceProtected);
  }
  // Opened keys go into locals first, so the record changes only after both fields were read.
  base::Key32 priv;
  auto read = base::jsonfields::ReadArray(*inner, "priv", priv.mutable_span());
  auto opened_sign = base::jsonfields::ReadBase64(*inner, "signPriv");
  if (!read.ok() || !opened_sign.ok()) {
    const base::Error& e = read.ok() ? opened_sign.error() : read.error();
    return base::Error::WrapText(fmt::format("{}: {}", ErrDeviceProtected.Text(), e.Text()),
                                 ErrDeviceProtected);
  }
  base::jsonfields::WipeStrings(*inner);
  // The values from under the seal replace whatever "priv" and "signPriv" the outer record held.
  f.priv = priv;
  f.sign_priv = base::ToSecret(*opened_sign);
  base::Wipe(opened_sign->data(), opened_sign->size());
  // Refusing zeros here keeps a zero priv in a returned record a sure sign that it was not opened.
  if (f.priv.IsZero()) return Unreadable("no private key under the seal");
  // "pub" and "signPub" lie outside the seal, so this is what catches a change to them.
  TAVRY_RETURN_IF_ERROR(CheckKeysMatch(f));
  return f;
}

}  // namespace tavry::vsync

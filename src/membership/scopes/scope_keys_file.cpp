/*
 * Reads, changes and rewrites the device's file of sealed scope keys. Loading has two stages:
 * ParseFile checks the form and leaves the keys sealed, then Open unseals them with the device's
 * key pair. GuardPresent and ScopeKeysReadable need only the first stage, so they judge a file
 * without any device key. Update and UpdateFor hold one mutex across load, change, save and
 * callback; the free functions and Load take no lock.
 */
#include "membership/scopes/scope_keys_file.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "atomicfile/keep_aside.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/os_error.h"

namespace tavry::membership {
namespace {

namespace jf = base::jsonfields;

// One entry as the file holds it, its keys still sealed.
struct SealedEntry {
  vsync::ScopeID scope{};
  vsync::ScopeKeys keys;  // every field but `keys`
  std::map<uint16_t, std::vector<uint8_t>> sealed;
};

// The whole name must be a number: "7" gives 7, while "", "7x", "-1" and "65536" give none.
// Leading zeros pass, so "007" also means 7.
std::optional<uint16_t> ParseGeneration(const std::string& name) {
  uint32_t v = 0;
  const char* end = name.data() + name.size();
  auto [ptr, ec] = std::from_chars(name.data(), end, v);
  if (name.empty() || ec != std::errc() || ptr != end || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// A malformed field fails the entry, and through ParseFile the whole file. Single keys are treated
// more mildly: a bad name, a value that is no string or text that is not Base64 is passed over and
// the other keys stay.
base::Result<SealedEntry> ParseEntry(const jf::Json& e) {
  if (!e.is_object()) return base::Error::New("an entry is not an object");
  SealedEntry out;
  TAVRY_RETURN_IF_ERROR(jf::ReadArray(e, "scope", out.scope));
  TAVRY_RETURN_IF_ERROR(jf::ReadArray(e, "vault", out.keys.vault));
  TAVRY_ASSIGN_OR_RETURN(uint64_t gen, jf::ReadUint(e, "gen", 65535));
  out.keys.gen = static_cast<uint16_t>(gen);
  TAVRY_ASSIGN_OR_RETURN(out.keys.realm_claim, jf::ReadBase64(e, "realmClaim"));
  TAVRY_ASSIGN_OR_RETURN(out.keys.bucket_admin, jf::ReadBase64(e, "bucketAdmin"));
  TAVRY_ASSIGN_OR_RETURN(uint64_t from, jf::ReadUint(e, "bucketAdminFrom", 65535));
  out.keys.bucket_admin_from = static_cast<uint16_t>(from);
  const jf::Json* keys = jf::Member(e, "keys");
  if (keys == nullptr) return out;
  if (!keys->is_object()) return jf::NotA("keys", "an object");
  for (const auto& [name, value] : keys->items()) {
    std::optional<uint16_t> g = ParseGeneration(name);
    if (!g || !value.is_string()) continue;
    std::optional<std::vector<uint8_t>> box = base::FromBase64(value.get<std::string>());
    if (box) out.sealed[*g] = std::move(*box);
  }
  return out;
}

// The entries of the file's text; an error when it is not the file's form at all.
base::Result<std::vector<SealedEntry>> ParseFile(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(jf::Json file, jf::Parse(text));
  std::vector<SealedEntry> out;
  const jf::Json* scopes = jf::Member(file, "scopes");
  if (scopes == nullptr) return out;
  if (!scopes->is_array()) return jf::NotA("scopes", "a list");
  // One bad entry fails everything instead of yielding the entries before it, so a partly read
  // file is not taken for a complete one when GuardPresent decides whether to keep a copy.
  for (const jf::Json& e : *scopes) {
    TAVRY_ASSIGN_OR_RETURN(SealedEntry entry, ParseEntry(e));
    out.push_back(std::move(entry));
  }
  return out;
}

HeldKeys Open(const std::vector<SealedEntry>& entries, const vsync::DeviceFile& device) {
  HeldKeys held;
  for (const SealedEntry& e : entries) {
    vsync::ScopeKeys keys = e.keys;
    for (const auto& [gen, box] : e.sealed) {
      std::optional<base::SecretBytes> key =
          base::SealedBoxOpen(box, device.pub, device.priv.span());
      // The length must be checked first, because the span below has a fixed extent of 32 and
      // needs that many bytes behind it.
      if (!key || key->size() != 32) continue;
      keys.keys[gen] = base::Key32(std::span<const uint8_t, 32>(key->data(), 32));
    }
    // An entry without an opened key also removes an earlier one of the same scope: if the first
    // entry for a scope opens and the second does not, the scope is not held.
    if (keys.keys.empty()) {
      held.erase(e.scope);
      continue;
    }
    held[e.scope] = std::move(keys);
  }
  return held;
}

std::string PathIn(const std::string& dir) { return dir + "/" + kScopeKeysName; }

// Before a write: keeps a file that does not parse; refuses to write over one it cannot read.
base::Result<void> GuardPresent(const std::string& path) {
  base::Result<std::string> text = base::ReadFile(path);
  if (!text.ok()) {
    if (base::Is(text.error(), base::ErrNotExist)) return {};
    return text.error();
  }
  if (ParseFile(*text).ok()) return {};
  // If the copy cannot be made, the error returns here and SaveScopeKeys never gets to its write.
  TAVRY_ASSIGN_OR_RETURN(bool kept, atomicfile::KeepAside(path, *text));
  if (kept) {
    base::Log(
        "[scopes] scopes.json is unreadable; it is kept as scopes.json.unreadable before "
        "this device writes the keys it holds");
  }
  return {};
}

base::Result<std::string> Encode(const HeldKeys& keys, const vsync::DeviceFile& device) {
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", 1).Key("scopes");
  if (keys.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& [scope, k] : keys) {
      std::map<std::string, std::string> sealed;  // ascending text order: "10" before "2"
      // Sealing needs just the public key, which lets UpdateFor write for a device other than the
      // one it read with.
      for (const auto& [gen, key] : k.keys) {
        sealed[std::to_string(gen)] =
            base::Base64Encode(base::SealedBoxSeal(key.span(), device.pub));
      }
      w.BeginObject();
      jf::ByteArray(w, "scope", scope);
      w.Field("gen", static_cast<uint64_t>(k.gen)).Field("keys", sealed);
      jf::ByteArray(w, "vault", k.vault);
      if (!k.realm_claim.empty()) w.Key("realmClaim").Bytes(k.realm_claim);
      if (!k.bucket_admin.empty()) w.Key("bucketAdmin").Bytes(k.bucket_admin);
      if (k.bucket_admin_from != 0) {
        w.Field("bucketAdminFrom", static_cast<uint64_t>(k.bucket_admin_from));
      }
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish();
}

}  // namespace

// With generation 3 current and only keys 1 and 2 held, the result has gen 3, `found` false and a
// default key, so test `found` before using `key`.
KeyNow ScopeKeyAndGenNow(const HeldKeys& held, const vsync::ScopeID& scope) {
  auto entry = held.find(scope);
  if (entry == held.end()) return {};
  KeyNow now;
  now.gen = entry->second.gen;
  auto key = entry->second.keys.find(now.gen);
  if (key == entry->second.keys.end()) return now;
  now.found = true;
  now.key = key->second;
  return now;
}

HeldKeys LoadScopeKeys(const std::string& dir, const vsync::DeviceFile& device) {
  base::Result<std::string> text = base::ReadFile(PathIn(dir));
  if (!text.ok()) return {};
  base::Result<std::vector<SealedEntry>> entries = ParseFile(*text);
  if (!entries.ok()) {
    base::Log("[scopes] scopes.json is unreadable; this device holds no shared scopes");
    return {};
  }
  return Open(*entries, device);
}

// Checks the form only and opens nothing, so a file whose keys are sealed to another device still
// counts as readable.
base::Result<void> ScopeKeysReadable(const std::string& dir) {
  base::Result<std::string> text = base::ReadFile(PathIn(dir));
  if (!text.ok()) {
    if (base::Is(text.error(), base::ErrNotExist)) return {};
    return text.error();
  }
  TAVRY_RETURN_IF_ERROR(ParseFile(*text));
  return {};
}

base::Result<void> SaveScopeKeys(const std::string& dir, const HeldKeys& keys,
                                 const vsync::DeviceFile& device) {
  // An empty set has nothing to seal and may be written without a box key.
  if (!keys.empty() && vsync::IsZero(device.pub)) {
    return base::Error::New("this device has no box key to seal its scope keys to");
  }
  // Encoding comes before GuardPresent, so an encoding error touches neither the file nor its kept
  // copies.
  TAVRY_ASSIGN_OR_RETURN(std::string text, Encode(keys, device));
  const std::string path = PathIn(dir);
  TAVRY_RETURN_IF_ERROR(GuardPresent(path));
  return atomicfile::WriteFile(path, text, 0600);
}

HeldKeys ScopeKeysFile::Load(const vsync::DeviceFile& device) const {
  return LoadScopeKeys(dir_, device);
}

base::Result<HeldKeys> ScopeKeysFile::Update(const vsync::DeviceFile& device, const Change& change,
                                             const Written& written) {
  return UpdateFor(device, device, change, written);
}

base::Result<HeldKeys> ScopeKeysFile::UpdateFor(const vsync::DeviceFile& from,
                                                const vsync::DeviceFile& to, const Change& change,
                                                const Written& written) {
  base::MutexLock lock(mu_);
  HeldKeys held = LoadScopeKeys(dir_, from);
  // `change` works on a copy. If it alters the keys but reports false, those alterations are
  // dropped and the keys as loaded are returned.
  HeldKeys changed = held;
  TAVRY_ASSIGN_OR_RETURN(bool did, change(changed));
  if (!did) return held;
  TAVRY_RETURN_IF_ERROR(SaveScopeKeys(dir_, changed, to));
  // Reached only after the write succeeded, so `written` is not handed keys that failed to reach
  // the file.
  if (written) written(changed);
  return changed;
}

}  // namespace tavry::membership

/*
 * Turns links.json into a map of opened link keys and back. Loading parses a bounded read of the
 * file into entries that are still sealed, then opens each box with the device's key pair; saving
 * seals each key anew and replaces the file whole. The changes of a LinkKeysFile pass through
 * Update, which holds the lock from load to save, while Load and Secret read without it. A save
 * writes just the map it is given, so an entry that did not open at the load is gone after the
 * next change.
 */
#include "envelopes/link_keys_file.h"

#include <vector>

#include "atomicfile/atomicfile.h"
#include "atomicfile/keep_aside.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/os_error.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::envelopes {
namespace {

namespace jf = base::jsonfields;

// One entry as the file holds it, both boxes still sealed; an empty `envelope` stands for a key
// the entry does not have.
struct SealedEntry {
  vsync::LinkID link;
  std::vector<uint8_t> secret;
  std::vector<uint8_t> envelope;
};

// One malformed entry fails the whole parse, so callers treat the file as unreadable and never go
// on with part of its links. An object without "links" counts as a file with no entries.
base::Result<std::vector<SealedEntry>> ParseFile(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(jf::Json file, jf::Parse(text));
  std::vector<SealedEntry> out;
  const jf::Json* links = jf::Member(file, "links");
  if (links == nullptr) return out;
  if (!links->is_array()) return jf::NotA("links", "a list");
  for (const jf::Json& e : *links) {
    if (!e.is_object()) return base::Error::New("an entry is not an object");
    SealedEntry entry;
    TAVRY_RETURN_IF_ERROR(jf::ReadArray(e, "link", entry.link.bytes));
    TAVRY_ASSIGN_OR_RETURN(entry.secret, jf::ReadBase64(e, "secret"));
    // A save leaves "envelope" out when the key is unknown; it then reads as an empty box, which
    // Open32 answers with nothing.
    TAVRY_ASSIGN_OR_RETURN(entry.envelope, jf::ReadBase64(e, "envelope"));
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<base::Key32> Open32(const std::vector<uint8_t>& box,
                                  const vsync::DeviceFile& device) {
  if (box.empty()) return std::nullopt;
  std::optional<base::SecretBytes> opened =
      base::SealedBoxOpen(box, device.pub, device.priv.span());
  // The span below has a fixed extent of 32, so a box that opens to any other length must be
  // turned away first.
  if (!opened || opened->size() != 32) return std::nullopt;
  return base::Key32(std::span<const uint8_t, 32>(opened->data(), 32));
}

std::string PathIn(const std::string& dir) { return dir + "/" + kLinkKeysName; }

// The entries of a file text; an error for one over the size limit too.
base::Result<std::vector<SealedEntry>> ParseBounded(std::string_view text) {
  if (text.size() > kMaxLinkKeysBytes) return base::Error::New("links.json is too large");
  return ParseFile(text);
}

// Before a write: keeps a present file that does not read, so that the keys it may hold are
// not lost with it.
base::Result<void> GuardPresent(const std::string& path) {
  // Asks for one byte more than the limit, 4194305 for a limit of 4194304, so that a longer file
  // still shows as too large in ParseBounded. LoadLinkKeys reads the same way.
  base::Result<std::string> text = base::ReadOwnFileHead(path, kMaxLinkKeysBytes + 1);
  if (!text.ok()) {
    if (base::Is(text.error(), base::ErrNotExist)) return {};
    // A present file that cannot be read stops the save: LoadLinkKeys gave an empty map for it,
    // and a write based on that would replace keys that were never loaded.
    return text.error();
  }
  if (ParseBounded(*text).ok()) return {};
  // The text above may be cut off at the limit, so the copy is made from a second read of the
  // whole file.
  TAVRY_ASSIGN_OR_RETURN(std::string whole, base::ReadFile(path));
  TAVRY_ASSIGN_OR_RETURN(bool kept, atomicfile::KeepAside(path, whole));
  if (kept) base::Log("[links] links.json is unreadable; it is kept as links.json.unreadable");
  return {};
}

}  // namespace

LinkKeyMap LoadLinkKeys(const std::string& dir, const vsync::DeviceFile& device) {
  base::Result<std::string> text = base::ReadOwnFileHead(PathIn(dir), kMaxLinkKeysBytes + 1);
  if (!text.ok()) return {};
  base::Result<std::vector<SealedEntry>> entries = ParseBounded(*text);
  if (!entries.ok()) {
    base::Log(
        "[links] links.json is unreadable; this device has forgotten where its links' "
        "bundles sit");
    return {};
  }
  LinkKeyMap keys;
  for (const SealedEntry& e : *entries) {
    std::optional<base::Key32> secret = Open32(e.secret, device);
    // Without its secret an entry is of no use and is skipped, while an envelope key that does not
    // open only leaves that field empty.
    if (!secret) continue;
    keys[e.link.String()] = LinkKeys{*secret, Open32(e.envelope, device)};
  }
  return keys;
}

LinkSecretMap LoadLinkSecrets(const std::string& dir, const vsync::DeviceFile& device) {
  LinkSecretMap secrets;
  for (const auto& [link, keys] : LoadLinkKeys(dir, device)) secrets.emplace(link, keys.secret);
  return secrets;
}

base::Result<void> SaveLinkKeys(const std::string& dir, const LinkKeyMap& keys,
                                const vsync::DeviceFile& device) {
  // An empty map seals nothing, so it may be written even without a box key.
  if (!keys.empty() && vsync::IsZero(device.pub)) {
    return base::Error::New("this device has no box key to seal its link keys to");
  }
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", 1).Key("links").BeginArray();
  for (const auto& [text, k] : keys) {
    std::optional<vsync::LinkID> link = vsync::ParseLinkID(text);
    if (!link) continue;
    w.BeginObject();
    jf::ByteArray(w, "link", link->bytes);
    w.Key("secret").Bytes(base::SealedBoxSeal(k.secret.span(), device.pub));
    if (k.envelope) w.Key("envelope").Bytes(base::SealedBoxSeal(k.envelope->span(), device.pub));
    w.EndObject();
  }
  w.EndArray().EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  const std::string path = PathIn(dir);
  // Has to come before the write, which replaces the very file that is copied here; an error ends
  // the save with that file still in place.
  TAVRY_RETURN_IF_ERROR(GuardPresent(path));
  return atomicfile::WriteFile(path, text, 0600);
}

base::Result<void> LinkKeysFile::Update(const vsync::DeviceFile& device, const Change& change) {
  base::MutexLock lock(mu_);
  LinkKeyMap keys = LoadLinkKeys(dir_, device);
  // An error from `change` returns before the save, and a false drops whatever it did to the map.
  TAVRY_ASSIGN_OR_RETURN(bool changed, change(keys));
  if (!changed) return base::Ok();
  return SaveLinkKeys(dir_, keys, device);
}

base::Result<void> LinkKeysFile::RememberEnvelope(const vsync::DeviceFile& device,
                                                  const vsync::LinkID& link,
                                                  const base::Key32& secret,
                                                  const base::Key32& envelope) {
  return Update(device, [&](LinkKeyMap& keys) -> base::Result<bool> {
    keys[link.String()] = LinkKeys{secret, envelope};
    return true;
  });
}

base::Result<void> LinkKeysFile::Forget(const vsync::DeviceFile& device,
                                        const vsync::LinkID& link) {
  return Update(device, [&](LinkKeyMap& keys) -> base::Result<bool> {
    return keys.erase(link.String()) > 0;
  });
}

base::Result<void> LinkKeysFile::RememberLink(const vsync::DeviceFile& device,
                                              std::string_view fragment,
                                              const vsync::LinkID& link) {
  std::optional<base::Key32> secret = vsync::LinkSecret(fragment);
  if (!secret) return vsync::ErrNotUsableLink;
  return Update(device, [&](LinkKeyMap& keys) -> base::Result<bool> {
    // try_emplace leaves a present entry alone, so a link minted here keeps its envelope key and
    // only a differing secret is replaced; the same secret again reports no change.
    auto [it, fresh] = keys.try_emplace(link.String(), LinkKeys{*secret, std::nullopt});
    if (!fresh && it->second.secret == *secret) return false;
    it->second.secret = *secret;
    return true;
  });
}

std::optional<base::Key32> LinkKeysFile::Secret(const vsync::DeviceFile& device,
                                                const vsync::LinkID& link) const {
  LinkSecretMap secrets = LoadLinkSecrets(dir_, device);
  auto it = secrets.find(link.String());
  if (it == secrets.end()) return std::nullopt;
  return it->second;
}

}  // namespace tavry::envelopes

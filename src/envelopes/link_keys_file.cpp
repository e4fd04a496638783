#include "envelopes/link_keys_file.h"

#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/log.h"

namespace tavry::envelopes {
namespace {

namespace jf = base::jsonfields;

struct SealedEntry {
  vsync::LinkID link;
  std::vector<uint8_t> secret;
  std::vector<uint8_t> envelope;
};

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
  if (!opened || opened->size() != 32) return std::nullopt;
  return base::Key32(std::span<const uint8_t, 32>(opened->data(), 32));
}

std::string PathIn(const std::string& dir) { return dir + "/" + kLinkKeysName; }

}  // namespace

LinkKeyMap LoadLinkKeys(const std::string& dir, const vsync::DeviceFile& device) {
  base::Result<std::string> text = base::ReadFile(PathIn(dir));
  if (!text.ok()) return {};
  base::Result<std::vector<SealedEntry>> entries = ParseFile(*text);
  if (!entries.ok()) {
    base::Log(
        "[links] links.json is unreadable; this device has forgotten where its links' "
        "bundles sit");
    return {};
  }
  LinkKeyMap keys;
  for (const SealedEntry& e : *entries) {
    std::optional<base::Key32> secret = Open32(e.secret, device);
    if (!secret) continue;
    keys[e.link.String()] = LinkKeys{*secret, Open32(e.envelope, device)};
  }
  return keys;
}

base::Result<void> SaveLinkKeys(const std::string& dir, const LinkKeyMap& keys,
                                const vsync::DeviceFile& device) {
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
  return atomicfile::WriteFile(PathIn(dir), text, 0600);
}

base::Result<void> LinkKeysFile::Update(const vsync::DeviceFile& device, const Change& change) {
  base::MutexLock lock(mu_);
  LinkKeyMap keys = LoadLinkKeys(dir_, device);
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

}  // namespace tavry::envelopes

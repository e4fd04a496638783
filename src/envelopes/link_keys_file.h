// The keys of the share links this device made or took up, kept in "links.json" of the vault's
// ".tavry" folder so that the device can find each link's place at the node again: the link's
// secret and, on the device that minted it, its envelope key, each sealed anonymously to the
// device's box key.
//
//   LinkKeysFile file(hidden_dir);
//   LinkKeyMap keys = file.Load(device);                      // empty when missing or unreadable
//   TAVRY_RETURN_IF_ERROR(file.RememberEnvelope(device, link, secret, envelope_key));
//   TAVRY_RETURN_IF_ERROR(file.Forget(device, link));
//   TAVRY_RETURN_IF_ERROR(file.RememberLink(device, fragment, link));   // a link taken up here
//   std::optional<base::Key32> secret = file.Secret(device, link);
//
// The file is one JSON object {"version": 1, "links": [...]}, indented by two blanks; each entry
// holds "link" (the 16 id bytes as numbers), "secret" (the Base64 of the sealed secret) and, when
// known, "envelope" (the Base64 of the sealed envelope key). Written whole with mode 0600.
//
// Thread safety: a LinkKeysFile serialises its read-change-write sequences under one lock; every
// writer of one vault's file goes through the same value (the vault's LinkEnvelopes part), or
// two changes at once lose one of them.
#ifndef TAVRY_ENVELOPES_LINK_KEYS_FILE_H_
#define TAVRY_ENVELOPES_LINK_KEYS_FILE_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::envelopes {

inline constexpr char kLinkKeysName[] = "links.json";
inline constexpr size_t kMaxLinkKeysBytes = 4u << 20;

struct LinkKeys {
  base::Key32 secret;                   // LinkSecret of the link's text
  std::optional<base::Key32> envelope;  // the envelope key; only where the link was minted
};

// Link id text (unpadded URL-safe Base64) to its keys.
using LinkKeyMap = std::map<std::string, LinkKeys>;
// Link id text to its secret alone.
using LinkSecretMap = std::map<std::string, base::Key32>;

// The links of the file in `dir` whose secret opens to 32 bytes under `device`'s box key pair;
// an envelope key that does not open to 32 bytes is left out of its entry. Empty, never an error,
// when the file is missing or cannot be read; a file that does not parse is logged "[links]
// links.json is unreadable; this device has forgotten where its links' bundles sit".
LinkKeyMap LoadLinkKeys(const std::string& dir, const vsync::DeviceFile& device);

// The secrets of LoadLinkKeys alone.
LinkSecretMap LoadLinkSecrets(const std::string& dir, const vsync::DeviceFile& device);

// Writes `keys` whole, sealed to `device`'s box public key, replacing the file atomically with
// mode 0600; a present file that does not read is kept aside first (logged "[links] links.json
// is unreadable; it is kept as links.json.unreadable"). The sealing's, the copy's or the write's
// error, with the file unchanged.
base::Result<void> SaveLinkKeys(const std::string& dir, const LinkKeyMap& keys,
                                const vsync::DeviceFile& device);

class LinkKeysFile {
 public:
  explicit LinkKeysFile(std::string dir) : dir_(std::move(dir)) {}
  LinkKeysFile(const LinkKeysFile&) = delete;
  LinkKeysFile& operator=(const LinkKeysFile&) = delete;

  LinkKeyMap Load(const vsync::DeviceFile& device) const { return LoadLinkKeys(dir_, device); }
  // Loads the keys, lets `change` change them and writes them when it reports a change, all
  // under the file's lock. `change`'s and the write's errors.
  using Change = std::function<base::Result<bool>(LinkKeyMap&)>;
  base::Result<void> Update(const vsync::DeviceFile& device, const Change& change);
  // Sets the link's secret and envelope key and writes the file.
  base::Result<void> RememberEnvelope(const vsync::DeviceFile& device, const vsync::LinkID& link,
                                      const base::Key32& secret, const base::Key32& envelope);
  // Removes the link's entry and writes the file; nothing is written when there is none.
  base::Result<void> Forget(const vsync::DeviceFile& device, const vsync::LinkID& link);
  // Records the secret of the link text `fragment` (vsync::LinkSecret) for a link taken up here,
  // keeping the entry's envelope key; nothing is written when the entry holds that secret
  // already. vsync::ErrNotUsableLink when the text gives no secret.
  base::Result<void> RememberLink(const vsync::DeviceFile& device, std::string_view fragment,
                                  const vsync::LinkID& link);
  // The link's secret; nothing without an entry.
  std::optional<base::Key32> Secret(const vsync::DeviceFile& device,
                                    const vsync::LinkID& link) const;

  const std::string& dir() const { return dir_; }

 private:
  const std::string dir_;
  base::Mutex mu_;
};

}  // namespace tavry::envelopes

#endif  // TAVRY_ENVELOPES_LINK_KEYS_FILE_H_

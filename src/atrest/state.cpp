// The process-wide cells. Each is one shared pointer replaced atomically, so a reader sees a whole
// old or a whole new value.
#include <atomic>

#include "atrest/atrest.h"
#include "atrest/secret_service.h"

namespace tavry::atrest {
namespace {

// One cell for each type T, empty until the first store. Two settings of the same T would share a
// cell, hence the wrapper types below.
template <typename T>
std::atomic<std::shared_ptr<const T>>& Cell() {
  static std::atomic<std::shared_ptr<const T>> cell;
  return cell;
}

struct ModeText {
  std::string text;
};
struct SaltBytes {
  std::vector<uint8_t> bytes;
};

std::atomic<std::shared_ptr<Keystore>>& OverrideCell() {
  static std::atomic<std::shared_ptr<Keystore>> cell;
  return cell;
}

}  // namespace

bool Valid(std::string_view mode) {
  return mode == kModeNone || mode == kModeDevice || mode == kModeKeystore ||
         mode == kModePassphrase || mode == kModeKeystorePassphrase;
}
// The combined mode is in this list and in the next one, as it needs both a keystore and a
// passphrase.
bool NeedsKeystore(std::string_view mode) {
  return mode == kModeKeystore || mode == kModeKeystorePassphrase;
}
bool NeedsPassphrase(std::string_view mode) {
  return mode == kModePassphrase || mode == kModeKeystorePassphrase;
}
bool NeedsPresence(std::string_view mode) { return mode == kModeDevice; }

// An unknown mode is stored as kModeNone and no error is reported; callers that must refuse one
// check Valid first.
void SetMode(std::string_view mode) {
  Cell<ModeText>().store(
      std::make_shared<const ModeText>(ModeText{std::string(Valid(mode) ? mode : kModeNone)}));
}

std::string Mode() {
  auto mode = Cell<ModeText>().load();
  return mode ? mode->text : std::string(kModeNone);
}

void SetSalt(base::ByteSpan salt) {
  Cell<SaltBytes>().store(std::make_shared<const SaltBytes>(SaltBytes{{salt.begin(), salt.end()}}));
}

// Returns a copy, which is empty before the first SetSalt.
std::vector<uint8_t> Salt() {
  auto salt = Cell<SaltBytes>().load();
  return salt ? salt->bytes : std::vector<uint8_t>();
}

// Only makes the 16 bytes; they take effect when passed to SetSalt.
base::Result<std::vector<uint8_t>> NewSalt() {
  std::vector<uint8_t> salt(16);
  base::RandomBytes(salt);
  return salt;
}

// An empty optional clears the key.
void Set(const std::optional<base::Key32>& key) {
  Cell<base::Key32>().store(key ? std::make_shared<const base::Key32>(*key) : nullptr);
}

std::optional<base::Key32> Key() {
  // The loaded pointer keeps this key alive while it is copied, even if Set replaces it meanwhile.
  auto key = Cell<base::Key32>().load();
  if (!key) return std::nullopt;
  return *key;
}

void SetOverrideStore(std::shared_ptr<Keystore> store) { OverrideCell().store(std::move(store)); }

// An override wins; without one, every call opens the Secret Service anew and can fail.
base::Result<std::shared_ptr<Keystore>> Store() {
  if (auto store = OverrideCell().load()) return store;
  return OpenSecretService();
}

// Gives nullptr when no store opens, when the store is of another kind, and when presence is not
// available now.
std::shared_ptr<PresenceKeystore> Presence() {
  auto store = Store();
  if (!store.ok()) return nullptr;
  auto presence = std::dynamic_pointer_cast<PresenceKeystore>(*store);
  if (!presence || !presence->PresenceAvailable()) return nullptr;
  return presence;
}

}  // namespace tavry::atrest

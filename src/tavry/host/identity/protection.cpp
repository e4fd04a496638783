// Device key protection: where the secret behind the at-rest key lives in each mode, unlocking,
// locking, changing the mode, the away lock and moving to the keystore by default.
#include "tavry/host/identity/protection.h"

#include <algorithm>

#include "atrest/atrest.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/quote.h"
#include "failure/failure.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "tavry/config/app_config.h"
#include "tavry/config/identity.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/protected_files.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

using Key = std::optional<base::Key32>;

// Seal and Open must be given the same label for a value. The sealed values are kept in the app
// config between runs, so a changed label has to reckon with those already stored.
constexpr std::string_view kCheckLabel = "tavry/protection-check/v1";
constexpr std::string_view kForwardLabel = "tavry/protection-forward/v1";
constexpr std::string_view kBackLabel = "tavry/protection-back/v1";
constexpr std::string_view kCheckText = "tavry protection check";
// Five minutes. The comparison in LockIfAwayTooLong is strict, so an absence of exactly this
// length locks.
constexpr int64_t kAwayLimitMs = 300'000;

const base::Error ErrWrongPassphrase =
    base::Error::New("that passphrase does not open this device's keys");

// Both spellings mean no protection. They differ only in whether a mode was chosen, which
// ProtectionStatus and AdoptDefaultProtection read from the raw setting.
bool IsNone(std::string_view mode) { return mode.empty() || mode == atrest::kModeNone; }

// The keystore mode with a passphrase and the one without share the plain app_id item; device mode
// has its own, with ".device" added. Changing between the first two therefore reuses one secret.
std::string ItemName(std::string_view mode) {
  return Identity().app_id + (mode == atrest::kModeDevice ? ".device" : "");
}

// The keystore secret of a mode that has one; nothing for the others.
base::Result<Key> KeystoreSecret(std::string_view mode, bool create) {
  // A mode without a keystore is no error: the empty key goes on to atrest::Derive, which then has
  // the passphrase and salt to work with.
  if (!atrest::NeedsKeystore(mode) && !atrest::NeedsPresence(mode)) return Key();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<atrest::Keystore> store, atrest::Store());
  const std::string name = ItemName(mode);
  // Creation goes through the presence interface, which puts the item behind the person's own
  // unlock. Reading it later takes the ordinary Get below.
  if (mode == atrest::kModeDevice && create) {
    auto presence = atrest::Presence();
    if (presence == nullptr) {
      return base::Error::New("this device cannot hold a key behind its own unlock");
    }
    base::Key32 fresh;
    base::RandomBytes(fresh.mutable_span());
    TAVRY_RETURN_IF_ERROR(presence->PutPresence(name, fresh));
    return Key(fresh);
  }
  TAVRY_ASSIGN_OR_RETURN(atrest::Keystore::Item item, store->Get(name));
  // An existing item is used even when creating. Replacing it would take away the secret that
  // files sealed under the current mode may still depend on.
  if (item.found) return Key(item.secret);
  // KeystoreFailure turns this into the code "protection.lost".
  if (!create) return atrest::ErrKeyGone;
  base::Key32 fresh;
  base::RandomBytes(fresh.mutable_span());
  TAVRY_RETURN_IF_ERROR(store->Put(name, fresh));
  // Read back before anything is sealed under the secret, since a keystore that lost it would make
  // those files unreadable. A bad item is deleted so that a later attempt does not find and use
  // it.
  auto back = store->Get(name);
  if (!back.ok() || !back->found || back->secret != fresh) {
    (void)store->Delete(name);
    if (!back.ok()) return back.error();
    return base::Error::New("the keystore did not give back what it was given");
  }
  return Key(fresh);
}

base::Error KeystoreFailure(const base::Error& err) {
  if (base::Is(err, atrest::ErrCancelled)) return failure::Wrap("protection.cancelled", err);
  if (base::Is(err, atrest::ErrLockout)) return failure::Wrap("protection.lockout", err);
  if (base::Is(err, atrest::ErrKeyGone)) return failure::Wrap("protection.lost", err);
  return base::Error::Wrap("the keystore holding this device's key could not be read: ", err);
}

// Best effort: failures are ignored, as a leftover item does not stop the device from working. An
// empty `keep` matches neither name, so both items go.
void DeleteKeystoreItems(const std::string& keep) {
  auto store = atrest::Store();
  if (!store.ok()) return;
  for (const std::string& name : {ItemName(atrest::kModeKeystore), ItemName(atrest::kModeDevice)}) {
    if (name != keep) (void)(*store)->Delete(name);
  }
}

// A missing key and a failed seal both give an empty value, which readers take as "nothing
// recorded".
std::vector<uint8_t> Sealed(std::string_view label, base::ByteSpan plain, const Key& key) {
  if (!key) return {};
  auto sealed = atrest::Seal(label, plain, *key);
  return sealed.ok() ? *sealed : std::vector<uint8_t>{};
}

// Nothing comes back for a missing key, an empty value, a failed open or a wrong length. The
// length test must precede the conversion, because a span of fixed extent 32 over fewer bytes is
// undefined behaviour.
Key Unsealed(std::string_view label, const std::vector<uint8_t>& sealed, const Key& key) {
  if (!key || sealed.empty()) return Key();
  auto plain = atrest::Open(label, sealed, *key);
  if (!plain.ok() || plain->size() != 32) return Key();
  return base::Key32(std::span<const uint8_t, 32>(plain->data(), 32));
}

// One side of a change of mode: the mode, its salt and the check value sealed under its key.
struct Side {
  std::string mode;
  std::vector<uint8_t> salt, check;
};

Side Current(const AppConfig& c) { return {c.Protection(), c.protection_salt, c.protection_check}; }
// An empty mode here means that no change is under way. A change to no protection is recorded as
// kModeNone, so the two cases stay apart.
Side Pending(const AppConfig& c) {
  return {c.protection_pending, c.protection_pending_salt, c.protection_pending_check};
}

// What the side's key is, as far as the keystore and the passphrase give it: nothing for mode
// "none"; the key confirmed by its check value, or by a protected file where it has none. A
// passphrase mode refuses a key that nothing confirms; a keystore's own secret is taken as it is.
base::Result<Key> SideKey(const Side& side, const std::string& passphrase,
                          const std::string& identity_dir) {
  if (IsNone(side.mode)) return Key();
  auto secret = KeystoreSecret(side.mode, false);
  if (!secret.ok()) return KeystoreFailure(secret.error());
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key,
                         atrest::Derive(side.mode, *secret, passphrase, side.salt));
  const bool by_passphrase = atrest::NeedsPassphrase(side.mode);
  // A passphrase can be typed again, so its error carries no code. With a keystore secret there is
  // nothing to retype, and the same mismatch is reported as a lost key.
  auto refuse = [&]() -> base::Error {
    return by_passphrase ? ErrWrongPassphrase
                         : failure::Wrap("protection.lost", ErrWrongPassphrase);
  };
  if (!side.check.empty()) {
    // Whether the value opens is the whole test; the text inside is not compared.
    if (!atrest::Open(kCheckLabel, side.check, key).ok()) return refuse();
    return Key(key);
  }
  TAVRY_ASSIGN_OR_RETURN(std::optional<bool> opens,
                         KeyOpensAFile(identity_dir, RecentVaults(), key));
  // `opens` has three states, and an empty optional does not equal false. False refuses in any
  // mode; nothing refuses a passphrase mode but lets a keystore mode through; true is accepted.
  if (opens == false || (!opens && by_passphrase)) return refuse();
  return Key(key);
}

}  // namespace

// KeyOpensAFile takes the empty string as "no identity folder" and goes straight to the vaults.
std::string DeviceProtection::IdentityDirOrNone() const {
  auto dir = host_.identity_->IdentityDir();
  return dir.ok() ? *dir : "";
}

// Leaves the setting empty instead of "none", so AdoptDefaultProtection may later choose the
// keystore again. The protected files are not rewritten here.
void DeviceProtection::DropProtection() {
  UpdateAppConfig([](AppConfig& c) {
    c.protection.clear();
    c.protection_salt.clear();
    c.protection_check.clear();
    return true;
  });
  atrest::SetMode(atrest::kModeNone);
  atrest::SetSalt({});
  atrest::Set(std::nullopt);
  DeleteKeystoreItems("");
}

void DeviceProtection::SetClockForTesting(std::function<int64_t()> now_ms) {
  now_ms_ = std::move(now_ms);
}
// The step gets 0 once the change is recorded as pending, then 1, 2 and so on as files are
// rewritten.
void DeviceProtection::SetRewriteStepForTesting(std::function<void(size_t)> step) {
  rewrite_step_ = std::move(step);
}

appshell::Json DeviceProtection::ProtectionStatus() const {
  AppConfig c = LoadAppConfig();
  const std::string mode = c.Protection();
  appshell::Json j = {{"mode", mode},
                      {"locked", !IsNone(mode) && !atrest::Key()},
                      {"keystore", false},
                      {"presence", false},
                      {"chosen", !c.protection.empty()}};
  auto store = atrest::Store();
  if (store.ok()) {
    j["keystore"] = true;
    j["keystoreName"] = (*store)->Name();
    j["presence"] = atrest::Presence() != nullptr;
  } else if (!(store.error() == atrest::ErrNoKeystore)) {
    j["error"] = store.error().Text();
  }
  return j;
}

// The vault roots whose device files are protected along with the identity folder's.
static std::vector<std::string> ProtectedRoots(const VaultService& svc) {
  // An open vault need not be among the recent ones, so both lists are joined. ReadProtected
  // removes the duplicates.
  std::vector<std::string> roots = RecentVaults();
  for (const RuntimePtr& rt : svc.AllRuntimes()) roots.push_back(rt->root);
  return roots;
}

bool DeviceProtection::UnlockProtection() {
  AppConfig c = LoadAppConfig();
  const std::string mode = c.Protection();
  // Returns before the process takes the unknown mode or its salt, and reports the device as
  // locked.
  if (!atrest::Valid(mode)) {
    base::Logf(
        "[atrest] this build does not know the protection mode {}; nothing will open until "
        "it does",
        base::Quote(mode));
    return true;
  }
  atrest::SetMode(mode);
  atrest::SetSalt(c.protection_salt);
  const bool pending = !c.protection_pending.empty();
  // A pending change must be finished even when the current mode is "none" or a key is already
  // set, so the shortcut applies only without one.
  if (!pending && (IsNone(mode) || atrest::Key())) return false;
  auto unattended = [](const std::string& m) { return IsNone(m) || m == atrest::kModeKeystore; };
  // Both sides must do without a user. From "none" to "keystore" cut short is finished below; from
  // "none" to "passphrase" cut short returns true, although the current mode alone needs no key.
  if (!unattended(mode) || (pending && !unattended(c.protection_pending))) return true;
  // A keystore key, or a change between "none" and "keystore" cut short: no user is needed.
  auto unlocked = Unlock("");
  if (!unlocked.ok()) {
    base::Logf("[atrest] the keystore holding this device's key could not be read: {}",
               unlocked.error().Text());
    return true;
  }
  return false;
}

base::Result<void> DeviceProtection::Unlock(const std::string& passphrase) {
  AppConfig c = LoadAppConfig();
  const Side current = Current(c), pending = Pending(c);
  if (pending.mode.empty()) {
    if (IsNone(current.mode)) return {};
    // The key is set only after SideKey accepted it, so a wrong passphrase leaves the process key
    // as it was.
    TAVRY_ASSIGN_OR_RETURN(Key key, SideKey(current, passphrase, IdentityDirOrNone()));
    atrest::Set(key);
    return {};
  }
  // A change of mode was cut short: either side's key gives the other's, and the change is
  // finished before the device counts as unlocked.
  std::lock_guard guard(protection_mu_);
  const std::string dir = IdentityDirOrNone();
  Key old_key, new_key;
  // "None" has no key that could unseal the old one, so a made-up failure sends this case down the
  // old side's path.
  auto from_new = IsNone(pending.mode) ? base::Result<Key>(base::Error::New("no key"))
                                       : SideKey(pending, passphrase, dir);
  if (from_new.ok()) {
    new_key = *from_new;
    // Empty when the old mode was "none". That still works as a candidate below, because
    // unprotected files need no key.
    old_key = Unsealed(kBackLabel, c.protection_pending_back, new_key);
  } else {
    auto from_old = SideKey(current, passphrase, dir);
    // Neither side opened. The new side's error is the one shown, unless the new mode is "none"
    // and had no real attempt.
    if (!from_old.ok()) return IsNone(pending.mode) ? from_old.error() : from_new.error();
    old_key = *from_old;
    new_key = Unsealed(kForwardLabel, c.protection_pending_forward, old_key);
  }
  // Without the new key the change cannot be finished. Take "none" to "passphrase" cut short and a
  // wrong passphrase typed: the old side succeeds with no key, the forward value is empty, so
  // new_key stays empty and the new side's refusal is returned.
  if (!IsNone(pending.mode) && !new_key) {
    return from_new.ok() ? ErrWrongPassphrase : from_new.error();
  }
  // With two of four files rewritten before the cut, those two open under new_key and the other
  // two under old_key.
  TAVRY_ASSIGN_OR_RETURN(std::vector<ProtectedFile> files,
                         ReadProtected(dir, ProtectedRoots(host_), {new_key, old_key}));
  // Set after the read, which moves the process key about while trying candidates; WriteProtected
  // seals under the key set here. Files already converted are simply written again.
  atrest::SetMode(IsNone(pending.mode) ? atrest::kModeNone : pending.mode);
  atrest::SetSalt(pending.salt);
  atrest::Set(new_key);
  auto rewritten = WriteProtected(files, pending.mode, pending.salt);
  if (!rewritten.ok()) {
    // The pending record is still in the config, so the next unlock can try again from either
    // side.
    atrest::Set(std::nullopt);
    return rewritten.error();
  }
  // The new mode is taken and the pending record dropped in one update; the check value moves
  // along, so later unlocks test against the new key.
  UpdateAppConfig([&](AppConfig& cfg) {
    cfg.protection = pending.mode;
    cfg.protection_salt = pending.salt;
    cfg.protection_check = pending.check;
    cfg.protection_pending.clear();
    cfg.protection_pending_salt.clear();
    cfg.protection_pending_check.clear();
    cfg.protection_pending_forward.clear();
    cfg.protection_pending_back.clear();
    return true;
  });
  base::Log("[atrest] finished a change of protection that was cut short");
  return {};
}

void DeviceProtection::Lock() {
  if (IsNone(LoadAppConfig().Protection())) return;
  // The list is taken before the host's own is cleared, since it is needed afterwards to close the
  // runtimes.
  std::vector<RuntimePtr> all = host_.AllRuntimes();
  std::vector<std::string> open;
  for (const RuntimePtr& rt : all) {
    if (!rt->IsClosing()) open.push_back(rt->root);
  }
  RememberOpenVaults(open);
  {
    base::WriterLock lock(host_.mu_);
    host_.runtimes_.clear();
    host_.views_.clear();
    host_.primary_ = nullptr;
  }
  // Closing makes the final writes, so it runs outside the host's lock and before the key is
  // forgotten below.
  for (const RuntimePtr& rt : all) rt->Close();
  host_.startup().ResetStartup();
  atrest::Set(std::nullopt);
  host_.RuntimesChanged();
  host_.Broadcast("vaults:changed");
  host_.Broadcast("device:locked");
}

base::Result<void> DeviceProtection::SetProtection(const std::string& mode,
                                                   const std::string& passphrase) {
  // The mutex is not recursive: Unlock takes it too when a change is pending, so neither may be
  // called while it is held.
  std::lock_guard guard(protection_mu_);
  if (!atrest::Valid(mode))
    return base::Error::New(base::Quote(mode) + " is not a protection mode");
  AppConfig c = LoadAppConfig();
  const std::string old_mode = c.Protection();
  // The files must be read under the current key before they can be sealed under another.
  if (!IsNone(old_mode) && !atrest::Key()) {
    return base::Error::New("this device is locked; unlock it before changing how it is protected");
  }
  Key new_key;
  std::vector<uint8_t> new_salt;
  if (!IsNone(mode)) {
    if (atrest::NeedsPassphrase(mode) && passphrase.empty()) {
      return base::Error::New("this mode needs a passphrase");
    }
    // Asked before the keystore is touched, so a refusal leaves nothing behind. Device mode is
    // included, and a device without a person is exempt.
    if ((atrest::NeedsPassphrase(mode) || mode == atrest::kModeDevice) &&
        host_.identity_->HasPerson() && !host_.identity_->HasRecoveryPhrase()) {
      return failure::Wrap("protection.needs-phrase",
                           base::Error::New("a passphrase needs a recovery phrase first: "
                                            "forgotten, the phrase is the only way back"));
    }
    auto secret = KeystoreSecret(mode, true);
    if (!secret.ok()) {
      return base::Error::Wrap("this device's key could not be put in the keystore: ",
                               secret.error());
    }
    // Made for every mode but "none" and kept in the config, since Derive needs the same salt at
    // unlock. WriteProtected puts it into the files for passphrase modes only.
    TAVRY_ASSIGN_OR_RETURN(new_salt, atrest::NewSalt());
    TAVRY_ASSIGN_OR_RETURN(new_key, atrest::Derive(mode, *secret, passphrase, new_salt));
  }
  const std::string dir = IdentityDirOrNone();
  const Key old_key = atrest::Key();
  const std::vector<uint8_t> old_salt = atrest::Salt();
  // All files are read before anything is recorded, so one that does not open stops the change
  // while the disk is untouched.
  TAVRY_ASSIGN_OR_RETURN(std::vector<ProtectedFile> files,
                         ReadProtected(dir, ProtectedRoots(host_), {old_key}));
  atrest::Set(old_key);

  const std::vector<uint8_t> new_check = Sealed(kCheckLabel, base::Bytes(kCheckText), new_key);
  auto record_pending = [&](bool on) {
    UpdateAppConfig([&](AppConfig& cfg) {
      cfg.protection_pending = on ? (IsNone(mode) ? std::string(atrest::kModeNone) : mode) : "";
      cfg.protection_pending_salt = on ? new_salt : std::vector<uint8_t>{};
      cfg.protection_pending_check = on ? new_check : std::vector<uint8_t>{};
      // Forward holds the new key sealed under the old, back the old key sealed under the new, so
      // whichever side can be opened yields the other. From "none" there is no old key and both
      // stay empty.
      cfg.protection_pending_forward =
          on && new_key ? Sealed(kForwardLabel, *new_key, old_key) : std::vector<uint8_t>{};
      cfg.protection_pending_back =
          on && old_key ? Sealed(kBackLabel, *old_key, new_key) : std::vector<uint8_t>{};
      return true;
    });
  };
  // Must come before the first rewrite: a crash in between would otherwise leave files under a key
  // that the config does not mention.
  record_pending(true);
  if (rewrite_step_) rewrite_step_(0);

  atrest::SetMode(mode);
  atrest::SetSalt(new_salt);
  atrest::Set(new_key);
  std::vector<ProtectedFile> done;
  auto rewritten = base::Result<void>();
  for (const ProtectedFile& f : files) {
    // One file per call, so that `done` names exactly the files to put back after a failure.
    rewritten = WriteProtected({f}, mode, new_salt);
    if (!rewritten.ok()) break;
    done.push_back(f);
    if (rewrite_step_) rewrite_step_(done.size());
  }
  if (!rewritten.ok()) {
    // The old mode, salt and key return first, because the rollback seals under the process key.
    atrest::SetMode(old_mode);
    atrest::SetSalt(old_salt);
    atrest::Set(old_key);
    // The files already rewritten go back under the old key; should that fail too, the pending
    // record stays, and the next unlock finishes the change with either passphrase.
    if (WriteProtected(done, old_mode, old_salt).ok()) record_pending(false);
    return rewritten.error();
  }
  for (const RuntimePtr& rt : host_.AllRuntimes()) {
    if (auto coord = rt->Coordinator()) coord->records().ProtectionChanged();
  }
  UpdateAppConfig([&](AppConfig& cfg) {
    cfg.protection = IsNone(mode) ? std::string(atrest::kModeNone) : mode;
    cfg.protection_salt = new_salt;
    cfg.protection_check = new_check;
    cfg.protection_pending.clear();
    cfg.protection_pending_salt.clear();
    cfg.protection_pending_check.clear();
    cfg.protection_pending_forward.clear();
    cfg.protection_pending_back.clear();
    return true;
  });
  // Tries the new key alone before the old keystore item is deleted. If a file does not open, that
  // item may be its last way back, so it is kept; the change itself is already recorded and still
  // counts as a success.
  auto reread = ReadProtected(dir, ProtectedRoots(host_), {new_key});
  atrest::Set(new_key);
  if (!reread.ok()) {
    base::Logf(
        "[atrest] the previous keystore item is kept: a protected file does not open under "
        "the new key: {}",
        reread.error().Text());
    return {};
  }
  // Both modes with the shared item keep it and device mode keeps its own; "passphrase" and "none"
  // keep neither. From "keystore" to "device", the plain item goes and ".device" stays.
  DeleteKeystoreItems(mode == atrest::kModeKeystore || mode == atrest::kModeKeystorePassphrase
                          ? ItemName(atrest::kModeKeystore)
                      : mode == atrest::kModeDevice ? ItemName(atrest::kModeDevice)
                                                    : "");
  return {};
}

void DeviceProtection::AdoptDefaultProtection() {
  // A person who chose "none" has a non-empty setting and is left alone.
  if (!LoadAppConfig().protection.empty() || !host_.identity_->HasPerson() ||
      !host_.identity_->HasRecoveryPhrase() || !atrest::Store().ok()) {
    return;
  }
  if (auto set = SetProtection(std::string(atrest::kModeKeystore), ""); !set.ok()) {
    base::Logf("[atrest] this device's keys could not be moved into the keystore: {}",
               set.error().Text());
    return;
  }
  base::Log("[atrest] this device's keys are now sealed to the platform's keystore");
  host_.Broadcast("device:protection");
}

bool DeviceProtection::LockIfAwayTooLong(bool active) {
  const int64_t now = now_ms_ ? now_ms_() : base::NowUnixMillis();
  if (!active) {
    int64_t none = 0;
    // Succeeds only while the mark is 0, so repeated background events do not restart the count.
    away_mark_.compare_exchange_strong(none, now);
    return false;
  }
  // Taking the mark also clears it, so one absence is judged once, whether or not it locks.
  const int64_t mark = away_mark_.exchange(0);
  // Marked at 1,000,000, a return at 1,299,999 does nothing and one at 1,300,000 goes on to the
  // mode test. A mark of 0 means the device was not away.
  if (mark == 0 || now - mark < kAwayLimitMs) return false;
  if (atrest::Mode() != atrest::kModeDevice || !atrest::Key()) return false;
  Lock();
  return true;
}

}  // namespace tavry

// The recovery phrase's methods: status and coverage, making, retiring and checking phrases,
// recovering a person onto an empty device, and recovering a device whose passphrase was
// forgotten.
#include "tavry/host/identity/recovery.h"

#include "atrest/atrest.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "tavry/config/app_config.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_service.h"
#include "vsync/keys/keyring_file.h"

namespace tavry {

using appshell::Json;

namespace {

// A list as Part of a record; null when empty, as the identity code gives it.
Json OrNull(const std::vector<std::string>& list) { return list.empty() ? Json() : Json(list); }

Json DevicesJson(const std::vector<DeviceCoverage>& devices) {
  // Starting from an array makes an empty list reach the page as [], unlike the lists that go
  // through OrNull.
  Json out = Json::array();
  for (const DeviceCoverage& d : devices) {
    out.push_back({{"name", d.name}, {"self", d.self}, {"storedAt", d.stored_at}});
  }
  return out;
}

// Checking and both recoveries pass the typed node through here, so blanks around it do not count;
// the phrase itself is handed on as typed.
std::string Node(const std::string& node) { return std::string(base::TrimSpace(node)); }

// Live() adds 1 or 0 for each vault, so a set of three with one no longer live gives 2.
int LiveVaults(const PersonRecords& set) {
  int n = 0;
  for (const PersonVault& v : set.vaults) n += v.Live();
  return n;
}

}  // namespace

// Reads this device's id at the time of the call, so both recoveries call it only after
// RecoverPerson has succeeded.
Json Recovery::LostDevices(const PersonRecords& set) {
  const std::optional<vsync::DeviceID> self = host_.identity().LocalPersonDevice();
  Json out = Json::array();
  for (const PersonDevice& d : set.devices) {
    // With a laptop that is this device, a phone with a revocation time and a tablet with
    // revoked_at 0, only the tablet is listed. When the local device is unknown nothing can be
    // matched against it, and every unrevoked device is listed.
    if (d.revoked_at != 0 || (self && d.id == *self)) continue;
    out.push_back({{"id", base::Hex(d.id)}, {"name", d.name}});
  }
  return out;
}

Json Recovery::RecoveryStatus() {
  RecoveryState s = host_.identity().RecoveryStatus();
  Json phrases = Json::array();
  for (const PhraseInfo& p : s.phrases) {
    phrases.push_back({{"id", p.id},
                       {"createdAt", p.created_at},
                       {"createdOn", p.created_on},
                       {"keptAt", OrNull(p.kept_at)},
                       {"problem", p.problem}});
  }
  // "occupied" comes from a second question to the identity code, not from the state read above,
  // and tells the page whether this device already holds a person.
  return {{"enabled", s.enabled},
          {"enabledAt", s.enabled_at},
          {"phrases", phrases},
          {"nodes", OrNull(s.nodes)},
          {"defaultNode", CloudUrl()},
          {"legacy", s.legacy},
          {"owed", s.owed},
          {"localOnly", OrNull(s.local_only)},
          {"occupied", host_.identity().HasPerson()}};
}

// A storedAt of 0 is passed through unchanged, so the page has to read it as "the node holds none"
// and not as a date.
Json Recovery::RecoveryCoverage() {
  Json out = Json::array();
  for (const PhraseCoverage& p : host_.identity().RecoveryCoverage()) {
    out.push_back({{"id", p.id},
                   {"node", p.node},
                   {"selfCurrent", p.self_current},
                   {"devices", DevicesJson(p.devices)}});
  }
  return out;
}

base::Result<std::string> Recovery::CreateRecoveryPhrase(bool replace) {
  // A failure returns here, before the broadcast and the task, so windows hear only of a phrase
  // that was really made. The phrase travels only in the return value; the broadcast does not
  // carry it.
  TAVRY_ASSIGN_OR_RETURN(std::string phrase, host_.identity().EnableRecovery(replace));
  host_.Broadcast("person:changed");
  // The task holds `this`, so it must have ended before the Recovery is destroyed.
  host_.tasks().Go([this] { host_.protection().AdoptDefaultProtection(); });
  return phrase;
}

base::Result<void> Recovery::RetireRecoveryPhrase(const std::string& id) {
  TAVRY_RETURN_IF_ERROR(host_.identity().RetireRecoveryPhrase(id));
  host_.Broadcast("person:changed");
  return {};
}

// Sends no "person:changed", unlike making and retiring a phrase, and keeps the devices in the
// order the identity code gives them.
base::Result<Json> Recovery::CheckRecoveryPhrase(const std::string& phrase,
                                                 const std::string& node) {
  TAVRY_ASSIGN_OR_RETURN(PhraseCheck c, host_.identity().CheckRecoveryPhrase(Node(node), phrase));
  return Json{{"mine", c.mine},
              {"legacy", c.legacy},
              {"vaults", c.vaults},
              {"devices", DevicesJson(c.devices)}};
}

base::Result<Json> Recovery::RecoverWithPhrase(const std::string& phrase, const std::string& node) {
  // The null last argument is where the forgotten-passphrase recovery hands over drop_protection_;
  // this path leaves the device's protection as it is.
  TAVRY_ASSIGN_OR_RETURN(PersonRecords set, host_.identity().RecoverPerson(
                                                Node(node), phrase, DeviceLabel().label, nullptr));
  host_.Broadcast("person:changed");
  return Json{{"vaults", LiveVaults(set)}, {"lostDevices", LostDevices(set)}};
}

base::Result<Json> Recovery::RecoverForgottenPassphrase(const std::string& phrase,
                                                        const std::string& node) {
  const std::string mode = LoadAppConfig().protection;
  // Both refusals come before RecoverPerson, so a device without a usable protection mode, or one
  // whose key is already at hand, is turned away with nothing fetched or dropped.
  if (mode.empty() || mode == "none" || !atrest::Valid(mode)) {
    return base::Error::New("this device's keys are not protected");
  }
  if (atrest::Key()) return base::Error::New("this device is already unlocked");
  // If the recovery fails, the function returns before any vault folder is looked at.
  TAVRY_ASSIGN_OR_RETURN(
      PersonRecords set,
      host_.identity().RecoverPerson(Node(node), phrase, DeviceLabel().label, drop_protection_));
  host_.Broadcast("person:changed");
  // A vault that is still locked ends in exactly one of the two lists. With A readable, B locked
  // and put back, and C locked but absent from the recovered set, the answer is reattached [B] and
  // notReattached [C], while A is in neither.
  Json reattached = Json::array(), left = Json::array();
  for (const std::string& root : RecentVaults()) {
    // Asked after the recovery has gone through, so folders whose device keys can be read by now
    // are left untouched.
    if (!FolderKeysLocked(root)) continue;
    auto ring = base::ReadFile(base::JoinPath({root, ".tavry", "keyring.json"}));
    // The keyring file supplies the vault id by which the folder is matched to the set. A read
    // error is carried over into `file`, so one check below covers both an unreadable and an
    // unparsable keyring.
    auto file =
        ring.ok() ? vsync::ParseKeyring(*ring) : base::Result<vsync::KeyringFile>(ring.error());
    // `entry` points into `set`, which must stay alive and unchanged until ReattachVault has used
    // it.
    const PersonVault* entry = file.ok() ? set.Find(file->vault_id) : nullptr;
    if (entry == nullptr || !entry->Live() || !entry->carries_keys) {
      left.push_back(root);
      continue;
    }
    // One vault's failure is logged and listed, and the loop goes on; the call as a whole still
    // succeeds, even when no vault was put back.
    if (auto back = host_.identity().ReattachVault(root, *entry); !back.ok()) {
      base::Logf("[recovery] {} could not be reattached: {}", root, back.error().Text());
      left.push_back(root);
      continue;
    }
    reattached.push_back(root);
  }
  return Json{
      {"reattached", reattached}, {"notReattached", left}, {"lostDevices", LostDevices(set)}};
}

}  // namespace tavry

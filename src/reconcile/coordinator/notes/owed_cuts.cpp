/*
 * Holds back the cut of a note's history until the records of the other devices show they have
 * caught up, keeping the waiting cuts in a map mirrored to a sealed file. A request either cuts at
 * once or adds a record with no stamp; a later home round stamps it, and that round and the
 * following ones compare the stamp with what the devices say they hold. Notes that pass go to a
 * background task, which cuts them and drops their records. The same rounds publish this device's
 * own times, by which other devices judge their cuts. Load has to come before any save, since it
 * decides whether the file may be written.
 */
#include "reconcile/coordinator/notes/owed_cuts.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "base/log.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr char kLabel[] = "state/owedcuts.json";
// 24 × 60 × 60 × 1000. It spaces out the seen-time updates in MetTheVault, each of which edits a
// shared document.
constexpr int64_t kDayMs = 86'400'000;

std::string Lead(const std::string& hex) { return hex.substr(0, 8); }

// The largest WantsHeldSince of the live devices other than `own`.
int64_t Wanted(const notedoc::DeviceMap& devices, const std::string& own) {
  // 0 means nobody asks, and a held time of 0 or more already meets it. This device's own request
  // is left out, since it is addressed to the others.
  int64_t wanted = 0;
  for (const auto& [id, d] : devices) {
    if (id != own && d.Active()) wanted = std::max(wanted, d.wants_held_since);
  }
  return wanted;
}

}  // namespace

std::string OwedCutsJson(const std::map<std::string, OwedCut>& cuts) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [note, c] : cuts) {
    nlohmann::json one = {{"note", c.note}, {"why", c.why}, {"askedAt", c.asked_at}};
    if (c.since != 0) one["since"] = c.since;
    out.push_back(std::move(one));
  }
  return out.dump();
}

std::map<std::string, OwedCut> ParseOwedCuts(std::string_view text) {
  std::map<std::string, OwedCut> out;
  // With exceptions turned off, malformed text gives a discarded value, which is not an array and
  // so ends in the empty map below.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array()) return out;
  for (const nlohmann::json& one : doc) {
    if (!one.is_object() || !one.contains("note") || !one["note"].is_string()) continue;
    OwedCut c;
    c.note = one["note"].get<std::string>();
    // A record whose id does not parse could not be cut by the later steps and would stay owed for
    // good, so it is dropped here.
    if (!vsync::ParseNoteIDHex(c.note)) continue;
    if (auto it = one.find("why"); it != one.end() && it->is_string()) c.why = *it;
    // A missing or mistyped time stays 0. With "since" at 0 the cut is simply stamped again by a
    // later round.
    if (auto it = one.find("askedAt"); it != one.end() && it->is_number_integer()) c.asked_at = *it;
    if (auto it = one.find("since"); it != one.end() && it->is_number_integer()) c.since = *it;
    // When two records name the same note, the later one wins.
    out[c.note] = std::move(c);
  }
  return out;
}

std::string OwedCuts::Path() const { return cx_.StateDir() + "/owedcuts.json"; }

void OwedCuts::Load() {
  std::error_code ec;
  // Asked separately because a failed read alone does not tell a missing file, which may be
  // created later, from one that is there but does not open.
  const bool exists = std::filesystem::exists(Path(), ec);
  base::Result<std::string> text = cx_.seal->Read(Path(), kLabel);
  base::MutexLock lock(mu_);
  not_ours_ = exists && !text.ok();
  if (text.ok()) cuts_ = ParseOwedCuts(*text);
}

std::optional<OwedCut> OwedCuts::Get(const vsync::NoteID& note) const {
  base::MutexLock lock(mu_);
  auto it = cuts_.find(vsync::NoteHex(note));
  if (it == cuts_.end()) return std::nullopt;
  return it->second;
}

base::Result<void> OwedCuts::SaveLocked() {
  // Another key's file stays as it is; what is owed lives on in memory only.
  if (not_ours_) return base::Ok();
  std::error_code ec;
  if (cuts_.empty()) {
    // Removing a file that is not there sets no error, so saving an empty map also succeeds when
    // nothing was ever written.
    std::filesystem::remove(Path(), ec);
    if (ec) return base::Error::New("removing " + Path() + ": " + ec.message());
    return base::Ok();
  }
  // True only when the directory was newly made, so the permissions of an existing one are left
  // alone.
  if (std::filesystem::create_directories(cx_.StateDir(), ec)) {
    std::filesystem::permissions(cx_.StateDir(), std::filesystem::perms::owner_all, ec);
  }
  return cx_.seal->Write(Path(), kLabel, OwedCutsJson(cuts_), 0600);
}

std::optional<OwedCuts::DeviceRecords> OwedCuts::CutDevices() const {
  // No answer means the devices are unknown, not that there are none: RequestCut then records the
  // cut as owed, and CutsAfterRound agrees to nothing.
  if (cx_.ReadOnlyCopy()) return std::nullopt;
  auto home = records_.PeekManifest();
  if (!home.ok()) return std::nullopt;
  return DeviceRecords{notedoc::Devices(**home), base::Hex(cx_.ring->device_id())};
}

std::vector<vsync::ScopeID> OwedCuts::FoldersOf(const vsync::NoteID& note) const {
  const vsync::ScopeID home = cx_.ring->HomeScope();
  std::vector<vsync::ScopeID> out;
  // The note's own scope can also be among those carrying it, so both sources pass through this
  // filter.
  auto add = [&](const vsync::ScopeID& scope) {
    if (scope != home && std::find(out.begin(), out.end(), scope) == out.end()) {
      out.push_back(scope);
    }
  };
  add(cx_.ring->ScopeOf(note));
  for (const vsync::ScopeID& scope : cx_.seams.carriage->ScopesCarrying(note, home)) add(scope);
  return out;
}

std::optional<OwedCuts::DeviceRecords> OwedCuts::CutDevicesFor(const vsync::NoteID& note) const {
  std::optional<DeviceRecords> devices = CutDevices();
  if (!devices) return std::nullopt;
  // Users come from active and inactive home records alike. Someone with device A at home and
  // device B in a folder is judged by A, and B is not added.
  std::set<std::string> members;
  for (const auto& [id, d] : devices->records) members.insert(d.user);
  DeviceRecords out = *devices;
  for (const vsync::ScopeID& scope : FoldersOf(note)) {
    auto doc = records_.PeekScopeManifest(scope);
    // One unreadable folder voids the whole answer, since a partial list could make a cut look
    // agreed while someone is still behind.
    if (!doc.ok()) return std::nullopt;
    // Members of the vault are judged by their home records alone.
    for (auto& [id, d] : notedoc::Devices(**doc)) {
      if (!members.contains(d.user)) out.records.emplace(id, std::move(d));
    }
  }
  return out;
}

std::vector<CutWaiting> OwedCuts::Waiting(const DeviceRecords& devices, int64_t since) const {
  return CutWaitingFor(devices.records, devices.own, since, now_());
}

base::Result<bool> OwedCuts::RequestCut(std::string_view why, const vsync::NoteID& note) {
  if (records_.SettingsInEffect().cloud_url.empty()) {
    TAVRY_RETURN_IF_ERROR(history_.CutHistory(note));
    return true;
  }
  const std::optional<DeviceRecords> devices = CutDevicesFor(note);
  // No stamp exists yet, so kCutNever takes its place: an empty list then means there is nobody to
  // wait for. Unknown devices do not count as that.
  if (devices && Waiting(*devices, kCutNever).empty()) {
    TAVRY_RETURN_IF_ERROR(history_.CutHistory(note));
    return true;
  }
  const std::string hex = vsync::NoteHex(note);
  int64_t since = 0;
  {
    base::MutexLock lock(mu_);
    auto it = cuts_.find(hex);
    // Replacing a record already there would set its stamp back to 0 and start the wait over.
    if (it == cuts_.end()) {
      cuts_[hex] = OwedCut{hex, std::string(why), now_(), 0};
      if (auto saved = SaveLocked(); !saved.ok()) {
        // Taken back so that memory does not go on owing a cut whose request was reported as
        // failed.
        cuts_.erase(hex);
        return saved.error();
      }
    } else {
      since = it->second.since;
    }
  }
  // A logged 0 also covers device records that could not be read.
  const size_t waiting = devices ? Waiting(*devices, since == 0 ? kCutNever : since).size() : 0;
  base::Logf(
      "[doctor] note {}: its history will be cut once every device has caught up ({} to wait "
      "for)",
      Lead(hex), waiting);
  return false;
}

void OwedCuts::AfterBucketRound(int64_t round_start) {
  MetTheVault(round_start);
  // The clock is read here, after the round, so the stamp marks its end while round_start marks
  // its beginning.
  CutsAfterRound(round_start, now_());
}

void OwedCuts::CutsAfterRound(int64_t round_start, int64_t now) {
  int64_t latest = 0;
  std::map<vsync::ScopeID, int64_t> folders;
  std::vector<std::string> agreed;
  std::optional<DeviceRecords> home;
  {
    base::MutexLock lock(mu_);
    if (cuts_.empty()) return;
    home = CutDevices();
    bool stamped = false;
    for (auto& [hex, c] : cuts_) {
      // A round begun before the request may have missed the state to be cut. Asked at 1000, a
      // round begun at 900 leaves the stamp at 0; one begun at 1000 and ended at 1500 sets 1500,
      // and later rounds leave it there.
      if (c.since == 0 && c.asked_at <= round_start) {
        c.since = now;
        stamped = true;
      }
    }
    for (const auto& [hex, c] : cuts_) {
      if (c.since == 0) continue;
      latest = std::max(latest, c.since);
      std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
      if (!note) continue;
      for (const vsync::ScopeID& scope : FoldersOf(*note)) {
        // One request per folder covers all its cuts: with stamps 1500 and 2000 the folder is
        // asked for 2000, which meets both.
        folders[scope] = std::max(folders[scope], c.since);
      }
      std::optional<DeviceRecords> devices = CutDevicesFor(*note);
      if (devices && Waiting(*devices, c.since).empty()) agreed.push_back(hex);
    }
    if (stamped) {
      // After a failed save the stamps still count in memory. If no later save succeeds, the next
      // open reads them as 0 and a later round stamps afresh.
      if (auto saved = SaveLocked(); !saved.ok()) {
        base::Logf("[doctor] recording when an owed cut's state reached the bucket: {}",
                   saved.error().Text());
      }
    }
  }
  if (latest > 0 && home) AskToHold(latest, folders);
  // The list is captured by value because the task can outlive this call. MakeCuts takes the lock
  // itself, so it is started outside the locked block.
  if (!agreed.empty()) cx_.handlers.Start([this, agreed] { MakeCuts(agreed); });
}

void OwedCuts::AskToHold(int64_t home_since, const std::map<vsync::ScopeID, int64_t>& folders) {
  const std::string own = base::Hex(cx_.ring->device_id());
  auto asked = records_.EditManifest(
      [&](crdt::Doc& doc) { return notedoc::SetDeviceWantsHeld(doc, own, home_since); });
  // A failed request is only logged: while the cut is owed, the next round works out the same
  // times and asks again.
  if (!asked.ok()) {
    base::Logf("[doctor] asking the other devices to say they have caught up: {}",
               asked.error().Text());
  }
  for (const auto& [scope, latest] : folders) {
    // The folder's document lists this device under the id ScopeVaultOf gives, so the home id is
    // not used here.
    const std::string there = base::Hex(records_.ScopeVaultOf(scope).device);
    const int64_t since = latest;
    auto edited = records_.EditScopeManifest(
        scope, [&](crdt::Doc& doc) { return notedoc::SetDeviceWantsHeld(doc, there, since); });
    if (!edited.ok()) {
      base::Logf("[doctor] asking folder {}'s devices to say they have caught up: {}",
                 base::Hex(scope).substr(0, 8), edited.error().Text());
    }
  }
}

void OwedCuts::MakeCuts(const std::vector<std::string>& notes) {
  for (const std::string& hex : notes) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    if (!note) continue;
    if (auto cut = history_.CutHistory(*note); !cut.ok()) {
      base::Logf(
          "[doctor] note {}: every device has caught up, but its history could not be cut: {}",
          Lead(hex), cut.error().Text());
      // The record stays, so a later round that finds the devices agreed tries again.
      continue;
    }
    cx_.cloud.NotifyLocalCommit(*note);
    base::Logf(
        "[doctor] note {}: every device had caught up; its history is cut at its current "
        "state",
        Lead(hex));
    // Locked per note and only after its cut, so requests and lookups do not wait for history
    // work. If the save fails, the file still lists the note and a reopen may owe it again.
    base::MutexLock lock(mu_);
    cuts_.erase(hex);
    if (auto saved = SaveLocked(); !saved.ok()) {
      base::Logf("[doctor] recording that an owed cut was made: {}", saved.error().Text());
    }
  }
}

void OwedCuts::MetTheVault(int64_t round_start) {
  if (cx_.ReadOnlyCopy()) return;
  auto home = records_.PeekManifest();
  if (!home.ok()) return;
  const std::string own = base::Hex(cx_.ring->device_id());
  const notedoc::DeviceMap devices = notedoc::Devices(**home);
  auto me = devices.find(own);
  // Only an existing record is updated; a device the document does not list does not add itself.
  if (me == devices.end()) return;
  const int64_t now = now_();
  const int64_t wanted = Wanted(devices, own);
  // The round must have begun at or after the wanted time. With 2000 wanted and 1500 held, a round
  // begun at 1900 does not answer, while one begun at 2000 does.
  const bool asked = me->second.held_at < wanted && round_start >= wanted;
  if (now - me->second.seen_at < kDayMs && !asked) return;
  auto edited = records_.EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(bool seen, notedoc::SetDeviceSeen(doc, own, now));
    // The held time is the round's start, not now, since changes reaching the bucket during the
    // round may have been missed by it.
    TAVRY_ASSIGN_OR_RETURN(bool held, notedoc::SetDeviceHeld(doc, own, round_start));
    return seen || held;
  });
  if (!edited.ok()) {
    base::Logf("[people] recording that this device is still here: {}", edited.error().Text());
  }
}

void OwedCuts::MetTheScope(int64_t round_start, const vsync::ScopeID& scope) {
  if (scope == cx_.ring->HomeScope() || cx_.ReadOnlyCopy()) return;
  auto doc = records_.PeekScopeManifest(scope);
  if (!doc.ok()) return;
  const std::string own = base::Hex(records_.ScopeVaultOf(scope).device);
  const notedoc::DeviceMap devices = notedoc::Devices(**doc);
  auto me = devices.find(own);
  if (me == devices.end()) return;
  const int64_t wanted = Wanted(devices, own);
  // Written only on request, with no daily refresh as at home. When nobody asks, the wanted time
  // is 0 and this returns without an edit.
  if (me->second.held_at >= wanted || round_start < wanted) return;
  auto edited = records_.EditScopeManifest(
      scope, [&](crdt::Doc& d) { return notedoc::SetDeviceHeld(d, own, round_start); });
  if (!edited.ok()) {
    base::Logf("[sync] saying this device has caught up with folder {}: {}",
               base::Hex(scope).substr(0, 8), edited.error().Text());
  }
}

std::string OwedCuts::Detail(const vsync::NoteID& note) {
  std::optional<OwedCut> cut = Get(note);
  if (!cut) return "";
  std::optional<DeviceRecords> devices = CutDevicesFor(note);
  if (!devices) return i18n::Tr("; the cut is waiting for every device to catch up");
  // Checked before Waiting, because 0 means not yet stamped and is no time to compare held times
  // with.
  if (cut->since == 0) {
    return i18n::Tr(
        "; the cut is waiting for this device's next sync, then for every device to catch up");
  }
  const std::vector<CutWaiting> waiting = Waiting(*devices, cut->since);
  if (waiting.empty())
    return i18n::Tr(
        "; every device has caught up, and the cut is made on the "
        "next sync");
  std::string list;
  for (const CutWaiting& w : waiting) list += (list.empty() ? "" : ", ") + w.Text();
  return i18n::Tr("; the cut is waiting for %s", {list});
}

}  // namespace tavry::reconcile

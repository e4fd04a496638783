// Releasing the attachments only purged notes named: decided on the device that purged, recorded
// in the vault's released log every device reads, and applied on each device by setting its copy
// aside for 30 days, taking it back when some note names it again, and keeping the store from
// taking its chunks in meanwhile.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "notedoc/assets.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/sole_run.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "vault/assets.h"

namespace tavry::reconcile {

namespace {

constexpr std::string_view kReleasedLabel = "salvage/released.json";
// 30 days, 2,592,000,000 ms. The local copy set aside and the wait before the node may drop its
// own both use it.
constexpr int64_t kReleasedKeptMs = int64_t{30} * 24 * 3600 * 1000;

// Decisions and applications read every vault's ledger and write its log: one at a time in the
// process, so that no two of them interleave their reads and writes.
std::timed_mutex& ReleaseLock() {
  // One for the whole process, whatever the number of open vaults. It is a timed mutex so that a
  // waiting thread can wake up and see that its vault is closing.
  static std::timed_mutex mu;
  return mu;
}

// The expiry deletes folders by name, so just names of exactly 64 lower-case hex digits pass;
// anything else in that folder is left alone.
bool IsDigestName(std::string_view name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

int64_t MillisOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::set<std::string> Keys(const std::map<std::string, int64_t>& m) {
  std::set<std::string> out;
  for (const auto& [k, v] : m) out.insert(k);
  return out;
}

// The attachments a derived record names: its picture text's and its thumbnail's.
std::vector<std::string> DerivedCompanionDigests(const notedoc::Derived& d) {
  std::vector<std::string> out;
  for (const std::string* field : {&d.text, &d.thumb}) {
    if (auto digest = vault::ParseAssetRef(*field)) out.push_back(*digest);
  }
  return out;
}

}  // namespace

// The lock returned may not be held: when the vault closes, the wait ends within about 50 ms and
// the caller must check owns_lock before going on.
std::unique_lock<std::timed_mutex> AssetReleases::TakeReleaseLock() {
  std::unique_lock lock(ReleaseLock(), std::defer_lock);
  // Another vault's long decision must not hold up this one's close.
  while (!lock.try_lock_for(std::chrono::milliseconds(50))) {
    if (cx_.Closing()) return lock;
  }
  return lock;
}

std::string AssetReleases::ReleasedSalvageDir() const {
  return salvage_.SalvageDir() + "/released";
}

// The ledger row lists what the purged note named, and the later decision works from it, so it is
// brought up to date first. A note without a row owes nothing.
void AssetReleases::OweRelease(int64_t at, const vsync::NoteID& note, LedgerSave save) {
  (void)RefreshNote(note, save);
  {
    std::lock_guard guard(life_.mu);
    AssetLedger& ledger = LedgerLocked();
    const std::string key = vsync::NoteHex(note);
    if (ledger.notes.contains(key)) {
      ledger.owed[key] = at;
      SaveLedgerLocked(save);
    }
  }
  // A shared scope keeps an attachment readable for its members while some note holds it there:
  // the purged note's holds go, so that what only it carried stops being carried.
  for (const vsync::ScopeID& scope : cx_.seams.carriage->HeldScopes()) {
    if (scope == cx_.ring->HomeScope() || !ScopeHasAssetsVia(scope, note)) continue;
    // The empty list says that the note names nothing in this scope any more.
    if (auto let_go = assets_.AlignScopeAssets({}, note, scope); !let_go.ok()) {
      base::Logf("[assets] letting the pictures of purged note {} go from scope {}: {}",
                 vsync::ShortHex(note), vsync::ShortHex(scope), let_go.error().Text());
    }
  }
}

bool AssetReleases::ScopeHasAssetsVia(const vsync::ScopeID& scope, const vsync::NoteID& note) {
  auto held = cx_.seams.carriage->CarriedBy(CarrierOf(note), scope);
  // A failed lookup counts as nothing carried, so the scope is passed over.
  return held.ok() && !held->empty();
}

// Works on a copy of the owed notes and strikes off just those at the end, so a purge that comes
// in meanwhile stays owed for the next run.
void AssetReleases::DecideOwedReleases() {
  auto lock = TakeReleaseLock();
  if (!lock.owns_lock()) return;
  std::set<std::string> owed;
  {
    std::lock_guard guard(life_.mu);
    owed = Keys(LedgerLocked().owed);
  }
  if (owed.empty()) return;
  RefreshLedger();
  if (cx_.Closing()) return;
  const Holders held = AssetHolders(owed);
  // Returns with the debt still in the ledger: the unreadable note might name one of the
  // attachments, and a later call decides again.
  if (held.unsure) {
    base::Logf("[assets] {} purge(s) owe a release that waits: a note here could not be read whole",
               owed.size());
    return;
  }
  const std::set<std::string> free = FreedBy(owed, held, true);
  if (!free.empty()) {
    // The log is written before the ledger is cleared. The other way round, a failed write would
    // forget the release for good.
    if (auto recorded = RecordReleased(free); !recorded.ok()) {
      base::Logf("[assets] recording a release: {}", recorded.error().Text());
      return;
    }
    base::Logf("[assets] {} attachment(s) released by {} purge(s)", free.size(), owed.size());
    cx_.Progress("release recorded");
  }
  std::lock_guard guard(life_.mu);
  AssetLedger& ledger = LedgerLocked();
  for (const std::string& note : owed) {
    ledger.owed.erase(note);
    ledger.notes.erase(note);
  }
  SaveLedgerLocked();
}

// Frees what the given notes named and nobody else holds. If a purged note named A and B and
// another note still holds B, A alone is freed, together with the thumbnail and page text made
// from it.
std::set<std::string> AssetReleases::FreedBy(const std::set<std::string>& notes,
                                             const Holders& held, bool remove) {
  std::set<std::string> free;
  {
    std::lock_guard guard(life_.mu);
    const AssetLedger& ledger = LedgerLocked();
    for (const std::string& note : notes) {
      auto it = ledger.notes.find(note);
      if (it == ledger.notes.end()) continue;
      for (const auto& [digest, at] : it->second.assets) {
        if (!held.Holds(digest)) free.insert(digest);
      }
    }
  }
  // Runs after the guard is gone, since it may load and commit the derived documents of several
  // scopes.
  for (const std::string& c : ReleaseCompanions(free, held, remove)) free.insert(c);
  return free;
}

base::Result<void> AssetReleases::RecordReleased(const std::set<std::string>& digests) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc log, cx_.docs->Load(vsync::kMetaNoteID));
  const std::vector<std::string> ids(digests.begin(), digests.end());
  TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::AddReleased(log, ids, base::NowUnixMillis()));
  // With nothing new in the log there is no commit and no announcement, so no other device is made
  // to sync for it.
  if (!changed) return base::Ok();
  TAVRY_RETURN_IF_ERROR(cx_.docs->Commit(log, vsync::kMetaNoteID));
  cx_.Announce(vsync::kMetaNoteID);
  return base::Ok();
}

// A thumbnail or page text goes with its picture when no entry that stays names it. If a released
// picture P and a kept picture Q share thumbnail T, Q's entry puts T among the kept and T stays.
// With `remove` false nothing is written, and the answer is what a removal would free.
std::vector<std::string> AssetReleases::ReleaseCompanions(const std::set<std::string>& released,
                                                          const Holders& held, bool remove) {
  if (released.empty()) return {};
  std::vector<vsync::ScopeID> scopes{cx_.ring->HomeScope()};
  for (const vsync::ScopeID& s : cx_.seams.carriage->HeldScopes()) {
    // The held scopes may contain the home scope, which is already in the list.
    if (std::find(scopes.begin(), scopes.end(), s) == scopes.end()) scopes.push_back(s);
  }
  std::set<std::string> candidates, kept;
  for (const vsync::ScopeID& scope : scopes) {
    const std::shared_ptr<const DerivedEntries> entries = pictures_.DerivedOf(scope);
    std::vector<std::string> gone;
    std::set<std::string> theirs;
    for (const auto& [digest, d] : *entries) {
      for (std::string& c : DerivedCompanionDigests(d)) {
        (released.contains(digest) ? theirs : kept).insert(std::move(c));
      }
      if (released.contains(digest)) gone.push_back(digest);
    }
    if (gone.empty()) continue;
    // A trial run counts the entries as removed. Where this device may not write, or the removal
    // fails, the entries go on naming their companions, so those are kept.
    bool removed = !remove;
    if (!MayWriteDerivedIn(scope)) {
      removed = false;
    } else if (remove) {
      removed = RemoveDerived(gone, scope).ok();
    }
    (removed ? candidates : kept).insert(theirs.begin(), theirs.end());
  }
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    // A digest in `released` is left out because the caller already has it.
    if (!kept.contains(c) && !released.contains(c) && !held.Holds(c)) out.push_back(c);
  }
  return out;
}

// An empty role is enough in the home scope. Any other scope needs a role, and one other than
// reader or commenter.
bool AssetReleases::MayWriteDerivedIn(const vsync::ScopeID& scope) {
  if (cx_.ReadOnlyCopy()) return false;
  const std::string role = cx_.seams.rights->RoleAt(vsync::NoteHex(scope));
  if (role == "reader" || role == "commenter") return false;
  return scope == cx_.ring->HomeScope() || !role.empty();
}

base::Result<void> AssetReleases::RemoveDerived(const std::vector<std::string>& digests,
                                                const vsync::ScopeID& scope) {
  const vsync::NoteID id = vsync::DerivedID(scope);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(id));
  TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::RemoveDerived(doc, digests));
  if (!changed) return base::Ok();
  TAVRY_RETURN_IF_ERROR(cx_.docs->Commit(doc, id));
  cx_.Announce(id);
  // Called after the commit, so that the comparison of picture texts sees the entries gone.
  pictures_.DerivedChanged();
  return base::Ok();
}

// An empty map means that nothing was ever released; no value means that the log could not be
// read.
std::optional<std::map<std::string, int64_t>> AssetReleases::ReleasedLog() {
  // Most vaults never purge: a log never written costs no load at every opening.
  if (auto heads = cx_.docs->HeadsOf(vsync::kMetaNoteID); heads.ok() && heads->empty()) {
    return std::map<std::string, int64_t>{};
  }
  auto log = cx_.docs->Peek(vsync::kMetaNoteID);
  if (!log.ok()) return std::nullopt;
  return notedoc::Released(**log);
}

void AssetReleases::ApplyReleases() {
  auto lock = TakeReleaseLock();
  if (!lock.owns_lock()) return;
  const auto log = ReleasedLog();
  if (!log || log->empty()) return ReviewReleases(std::nullopt);
  // The ledger is brought up to date just when the log holds a release newer than the one applied
  // here.
  if (ReleasesFresh(*log)) RefreshLedger();
  const Holders held = AssetHolders({});
  std::map<std::string, int64_t> applied;
  {
    std::lock_guard guard(life_.mu);
    // A copy, so that the loop can move files and write to the store without holding the ledger's
    // lock.
    applied = LedgerLocked().applied;
  }
  for (const auto& [digest, at] : *log) {
    auto ref = ParseAssetDigest(digest);
    // The index gives 0 for a digest not seen before, so its first release counts as new. With 500
    // applied, a logged 500 is passed over, and a second release at 900 is carried out.
    if (!ref || at <= applied[digest]) continue;
    const vsync::NoteID id = vsync::AssetIDOf(*ref);
    if (!held.Holds(digest)) {
      // Without a copy here there is nothing to move, but the release is still marked as applied.
      if (cx_.docs->assets().AssetAt(id)) {
        if (auto aside = SetAsideReleased(digest, at, id); !aside.ok()) {
          base::Logf("[assets] setting released attachment {} aside: {}", digest.substr(0, 8),
                     aside.error().Text());
          // Skips the marking below, so this release is tried again at the next call.
          continue;
        }
      }
    } else {
      HandBackReleased(*ref);
    }
    applied[digest] = at;
  }
  {
    std::lock_guard guard(life_.mu);
    LedgerLocked().applied = applied;
    SaveLedgerLocked();
  }
  // Last, because the list of skipped attachments depends on which copies were just set aside.
  ReviewReleases(log);
}

void AssetReleases::HandBackReleased(const vsync::AssetRef& ref) {
  // The node drops a released attachment only after 30 days, but another device may have let its
  // pieces go meanwhile: a copy that is still named goes back to the node whole.
  if (cx_.docs->assets().HasAssetWhole(ref)) {
    if (auto resent = cx_.docs->assets().ResendAsset(ref); !resent.ok()) {
      base::Logf("[assets] handing released attachment {} back to the node: {}",
                 vsync::ShortHex(ref), resent.error().Text());
    }
    return;
  }
  // Fetching can take long and ApplyReleases still holds the process-wide lock here, so it goes to
  // a task of its own.
  cx_.handlers.Start([this, ref] {
    auto fetched = assets_.FetchAsset(ref, cx_.ring->HomeScope());
    // Resent just when the fetch succeeded; the shared result lets one message below report either
    // failure.
    if (fetched.ok()) fetched = cx_.docs->assets().ResendAsset(ref);
    if (!fetched.ok()) {
      base::Logf("[assets] handing released attachment {} back to the node: {}",
                 vsync::ShortHex(ref), fetched.error().Text());
    }
  });
}

// Sorts the log by who needs the attachment now. One that a note holds is taken back; one that
// nobody holds and that is not in the store goes on the skip list with its release time. One that
// nobody holds but that is still in the store is left for ApplyReleases.
void AssetReleases::ReviewReleases(std::optional<std::map<std::string, int64_t>> log) {
  if (!log) log = ReleasedLog();
  std::map<vsync::NoteID, int64_t> skip;
  if (log) {
    const Holders held = AssetHolders({});
    for (const auto& [digest, at] : *log) {
      auto ref = ParseAssetDigest(digest);
      if (!ref) continue;
      const vsync::NoteID id = vsync::AssetIDOf(*ref);
      if (held.Holds(digest)) {
        ReadmitReleased(digest, *ref);
      } else if (!cx_.docs->assets().AssetAt(id)) {
        skip.emplace(id, at);
      }
    }
  }
  std::lock_guard guard(life_.mu);
  // Built apart and put in place in one step, so IsSkipped does not see a half-filled list.
  life_.skip = std::move(skip);
}

bool AssetReleases::IsSkipped(const vsync::NoteID& note) {
  if (cx_.purged.Contains(note)) return true;
  std::lock_guard guard(life_.mu);
  return life_.skip.contains(note);
}

// Lifts the skip for this one attachment at once, without waiting for the next review, which
// builds the list anew from the log.
void AssetReleases::UnskipAsset(const vsync::AssetRef& ref) {
  std::lock_guard guard(life_.mu);
  life_.skip.erase(vsync::AssetIDOf(ref));
}

bool AssetReleases::SkipsReleased() {
  std::lock_guard guard(life_.mu);
  return !life_.skip.empty();
}

// The time in the list is that of the release, not of this device's copy going aside. Released on
// day 0, an attachment is refused on day 29 and allowed from day 30 on; one not on the list is
// allowed.
bool AssetReleases::MayDropAtNode(const vsync::NoteID& note) {
  std::lock_guard guard(life_.mu);
  auto it = life_.skip.find(note);
  return it == life_.skip.end() || base::NowUnixMillis() - it->second >= kReleasedKeptMs;
}

base::Result<void> AssetReleases::SetAsideReleased(const std::string& digest, int64_t released,
                                                   const vsync::NoteID& id) {
  const std::string dir = ReleasedSalvageDir() + "/" + digest;
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
  TAVRY_RETURN_IF_ERROR(cx_.docs->whole_notes().SetAsideNote(id, dir));
  // "released" is the time from the log, "at" the moment this device set its copy aside. The
  // expiry counts from "at", so a device that hears of a release late still keeps its copy for the
  // full 30 days.
  nlohmann::json record = {
      {"digest", digest}, {"released", released}, {"at", base::NowUnixMillis()}};
  return cx_.seal->Write(dir + "/released.json", kReleasedLabel, record.dump(), 0600);
}

void AssetReleases::ReadmitReleased(const std::string& digest, const vsync::AssetRef& ref) {
  const std::string dir = ReleasedSalvageDir() + "/" + digest;
  // Without a "chunks" entry no copy was set aside. The review calls this for each released
  // attachment still held, so most calls may well end here.
  if (!base::Lstat(dir + "/chunks").ok()) return;
  const vsync::NoteID id = vsync::AssetIDOf(ref);
  // The attachment may have come back by another way, such as a fetch. Then just the copy set
  // aside is cleared away.
  if (!cx_.docs->assets().AssetAt(id)) {
    if (auto back = cx_.docs->whole_notes().ReadmitNote(id, dir); !back.ok()) {
      base::Logf("[assets] taking released attachment {} back: {}", digest.substr(0, 8),
                 back.error().Text());
      // The folder stays, so the next review can try again; it is deleted after the store has its
      // copy back.
      return;
    }
    (void)cx_.docs->assets().ResendAsset(ref);
    links_.RequestPush();
  }
  (void)base::RemoveAll(dir);
}

// Deletes just what it can date. A folder with another kind of name, an unreadable record, or an
// "at" that is missing, no integer or not above zero stays where it is.
void AssetReleases::ExpireReleased(std::chrono::system_clock::time_point now) {
  const std::string root = ReleasedSalvageDir();
  auto names = base::ReadDirNames(root);
  if (!names.ok()) return;
  for (const std::string& name : *names) {
    if (!IsDigestName(name)) continue;
    const std::string dir = root + "/" + name;
    auto bytes = cx_.seal->Read(dir + "/released.json", kReleasedLabel);
    if (!bytes.ok()) continue;
    // The last argument turns exceptions off: broken JSON gives a discarded value, which the
    // is_object test on the next line turns away.
    auto j = nlohmann::json::parse(*bytes, nullptr, false);
    if (!j.is_object() || !j.contains("at") || !j["at"].is_number_integer()) continue;
    const int64_t at = j["at"].get<int64_t>();
    if (at <= 0 || MillisOf(now) - at < kReleasedKeptMs) continue;
    if (auto gone = base::RemoveAll(dir); !gone.ok()) {
      base::Logf("[assets] expiring released attachment {}: {}", name, gone.error().Text());
    }
  }
}

// The same comparison as in ApplyReleases, a digest not applied yet counting as 0, but without
// adding anything to the ledger.
bool AssetReleases::ReleasesFresh(const std::map<std::string, int64_t>& log) {
  std::lock_guard guard(life_.mu);
  const AssetLedger& ledger = LedgerLocked();
  return std::any_of(log.begin(), log.end(), [&](const auto& kv) {
    auto it = ledger.applied.find(kv.first);
    return kv.second > (it == ledger.applied.end() ? 0 : it->second);
  });
}

void AssetReleases::BackfillAssets() {
  const SoleRun run(life_.backfilling);
  if (!run) return;
  if (!c_.WaitSettled()) return;
  // Comes before the early return below, so old copies expire even in a vault that owes no release
  // and has no new one to apply.
  ExpireReleased(std::chrono::system_clock::now());
  bool owed = false;
  {
    std::lock_guard guard(life_.mu);
    owed = !LedgerLocked().owed.empty();
  }
  const auto log = ReleasedLog();
  if (!owed && !(log && ReleasesFresh(*log))) return;
  // Looks once a second whether the flag is down, and notices within about that time that the
  // vault is closing.
  while (cx_.whole_round) {
    if (cx_.Closing()) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // Decided first, so that what is recorded now is also applied in this run. Both take the release
  // lock themselves, and it cannot be taken twice by one thread, so neither may be called with it
  // held.
  DecideOwedReleases();
  ApplyReleases();
}

void AssetReleases::ReviewChangedSoon(std::vector<vsync::NoteID> notes) {
  // A note from a peer may name a released attachment again: its copy comes back.
  std::erase_if(notes, [](const vsync::NoteID& note) { return vsync::IsReserved(note); });
  cx_.handlers.Start([this, notes = std::move(notes)] {
    // The ledger has to learn what the changed notes name before the review asks who holds a
    // released attachment.
    RefreshNotes(notes);
    if (cx_.Closing()) return;
    ReviewReleases(std::nullopt);
  });
}

// Both steps may wait for the process-wide lock, so they run on a task and the caller goes on at
// once.
void AssetReleases::ReleaseSoon() {
  cx_.handlers.Start([this] {
    DecideOwedReleases();
    ApplyReleases();
  });
}

}  // namespace tavry::reconcile

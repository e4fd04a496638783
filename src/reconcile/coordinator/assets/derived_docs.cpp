// Each scope's derived document: its entries read through a cache keyed by the document's
// revision, written with the attachments they name carried into the scope, and the comparison of
// picture texts that tells the index which notes to read again.
#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/error_list.h"
#include "base/path.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/template_records.h"
#include "vault/assets.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// Each entry's text under "<digest>/<scope hex>".
void AddTexts(std::map<std::string, std::string>& out, const vsync::ScopeID& scope,
              const DerivedEntries& entries) {
  // The scope keeps texts of one picture apart when two scopes hold an entry for it; ScanDerived
  // cuts the key at the slash to get the digest back.
  const std::string suffix = "/" + base::Hex(scope);
  for (const auto& [digest, entry] : entries) out[digest + suffix] = entry.text;
}

void AddOnce(std::vector<vsync::ScopeID>& scopes, const vsync::ScopeID& scope) {
  if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) scopes.push_back(scope);
}

}  // namespace

std::shared_ptr<const DerivedEntries> PictureWork::DerivedOf(const vsync::ScopeID& scope) {
  const vsync::NoteID id = vsync::DerivedID(scope);
  // The revision is read before the document. If a commit falls between, newer entries are cached
  // under the older revision and the next call reads again; the other way round, old entries would
  // pass as current.
  const uint64_t rev = cx_.docs->Revision(id);
  {
    std::lock_guard lock(derived_.mu);
    auto it = derived_.cache.find(scope);
    if (it != derived_.cache.end() && it->second.rev == rev) return it->second.entries;
  }
  auto entries = std::make_shared<DerivedEntries>();
  // A document that cannot be read gives empty entries, and these are cached for this revision as
  // well. No lock is held while reading, so two threads may both do the work and the later one's
  // entries stay.
  if (auto doc = cx_.docs->Peek(id); doc.ok()) *entries = notedoc::DerivedEntries(**doc);
  std::lock_guard lock(derived_.mu);
  derived_.cache[scope] = {rev, entries};
  return entries;
}

// The note's own scope comes first, followed by those that carry the note, without repeats.
std::vector<vsync::ScopeID> PictureWork::DerivedScopes(const vsync::NoteID& note) {
  const vsync::ScopeID own = cx_.ring->ScopeOf(note);
  std::vector<vsync::ScopeID> scopes{own};
  for (const vsync::ScopeID& s : cx_.seams.carriage->ScopesCarrying(note, own)) {
    if (std::find(scopes.begin(), scopes.end(), s) == scopes.end()) scopes.push_back(s);
  }
  return scopes;
}

// Gathers one job per picture that lacks `field` in some scope where a note shows it. If picture P
// is shown in scopes A and B and only A has the text, the job names B as missing and holds A's
// entry as known, so the result can be taken over.
std::vector<PictureWork::DerivedJob> PictureWork::DerivedJobs(
    const std::function<bool(const vsync::AssetManifest&)>& qualifies,
    std::string notedoc::Derived::*field, const std::function<bool()>& ended) {
  std::vector<DerivedJob> jobs;
  // Holds positions in `jobs`, not pointers, because push_back may move the elements.
  std::map<vsync::AssetRef, size_t> job_of;
  std::map<vsync::AssetRef, notedoc::Derived> known;
  for (const vsync::NoteID& note : cx_.index.IDs()) {
    // Stopping early still returns the jobs gathered so far.
    if (ended()) break;
    auto path = cx_.index.PathForID(note);
    if (!path || templates_.IsTemplatePath(*path)) continue;
    auto text = notes_.PictureRefText(note);
    if (!text) continue;
    const std::vector<vsync::AssetRef> pictures = PicturesIn(*text, qualifies);
    if (pictures.empty() || !c_.MayWriteFolder(base::DirPath(*path))) continue;
    const std::vector<vsync::ScopeID> scopes = DerivedScopes(note);
    for (const vsync::AssetRef& picture : pictures) {
      const std::string key = base::Hex(picture);
      for (const vsync::ScopeID& scope : scopes) {
        auto entries = DerivedOf(scope);
        auto it = entries->find(key);
        // An entry with this field empty counts as missing, as the other fields may have been
        // filled by other work.
        if (it != entries->end() && !(it->second.*field).empty()) {
          known.emplace(picture, it->second);
          continue;
        }
        // The size is the position the new job will get; for a picture met before, emplace changes
        // nothing and gives the earlier position.
        auto [at, fresh] = job_of.emplace(picture, jobs.size());
        if (fresh) jobs.push_back({picture, {}, {}});
        AddOnce(jobs[at->second].missing, scope);
      }
    }
  }
  // Done last, since the scope that has the text may be met after the job was made.
  for (DerivedJob& job : jobs) {
    if (auto it = known.find(job.ref); it != known.end()) job.known = it->second;
  }
  return jobs;
}

base::Result<void> PictureWork::WriteDerived(const DerivedEntries& entries,
                                             const std::vector<vsync::AssetRef>& carry,
                                             const vsync::ScopeID& scope) {
  const vsync::NoteID id = vsync::DerivedID(scope);
  // Attachments are carried before the entries are written, so a failed carry leaves no entry
  // naming something the scope lacks. The home scope needs no carrying.
  if (scope != cx_.ring->HomeScope()) {
    const std::string carrier = base::Hex(id);
    for (const vsync::AssetRef& ref : carry) {
      if (auto carried = cx_.seams.carriage->CarryAsset(carrier, base::NowUnixMillis(), ref, scope);
          !carried.ok()) {
        return base::Error::Wrap("reconcile: carry an image's text into its scope: ",
                                 carried.error());
      }
    }
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(id));
  TAVRY_ASSIGN_OR_RETURN(const bool wrote, notedoc::SetDerived(doc, entries));
  // Unchanged entries end here: no commit, no announcement and no scan.
  if (!wrote) return base::Ok();
  TAVRY_RETURN_IF_ERROR(cx_.docs->Commit(doc, id));
  cx_.Announce(id);
  DerivedChanged();
  return base::Ok();
}

base::Result<void> PictureWork::WriteDerivedAll(const DerivedWrites& writes,
                                                std::string notedoc::Derived::*carried) {
  base::ErrorList errors;
  // A scope that fails does not stop the others; the errors are returned together.
  for (const auto& [scope, entries] : writes) {
    std::vector<vsync::AssetRef> carry;
    for (const auto& [digest, entry] : entries) {
      // A field that holds no reference, such as an empty one, adds nothing to carry.
      if (auto ref = AssetRefOf(entry.*carried)) carry.push_back(*ref);
    }
    errors.Add(WriteDerived(entries, carry, scope));
  }
  return errors.Joined();
}

std::map<std::string, std::string> PictureWork::CurrentDerived() {
  std::vector<vsync::ScopeID> scopes = cx_.seams.carriage->HeldScopes();
  scopes.push_back(cx_.ring->HomeScope());
  std::map<std::string, std::string> out;
  for (const vsync::ScopeID& scope : scopes) AddTexts(out, scope, *DerivedOf(scope));
  return out;
}

void PictureWork::SeedDerived() {
  // Opening loads no document: a scope whose derived document the store holds nothing of is
  // passed over.
  std::vector<vsync::ScopeID> scopes = cx_.seams.carriage->HeldScopes();
  // If the home scope were listed twice, the map would still hold each key once.
  scopes.push_back(cx_.ring->HomeScope());
  std::map<std::string, std::string> now;
  for (const vsync::ScopeID& scope : scopes) {
    auto heads = cx_.docs->GraphHeads(vsync::DerivedID(scope));
    if (heads && !heads->empty()) AddTexts(now, scope, *DerivedOf(scope));
  }
  // This is the baseline for ScanDerived. Without it the first scan would take all texts present
  // at opening for changes; a scope passed over here has its first texts reported as new.
  std::lock_guard lock(derived_.mu);
  derived_.seen = std::move(now);
}

void PictureWork::SetDerivedHook(std::function<void(const std::vector<std::string>&)> fn) {
  std::lock_guard lock(derived_.mu);
  derived_.hook = std::move(fn);
}

std::set<std::string> PictureWork::TakeVectorStale() {
  std::lock_guard lock(derived_.mu);
  // Taking and clearing under one lock means that a note marked meanwhile is in this set or in the
  // next, not lost.
  return std::exchange(derived_.vector_stale, {});
}

void PictureWork::DerivedChanged() {
  {
    std::lock_guard lock(derived_.mu);
    // A scan reads every note's projection: a burst of writes is compared once per period.
    const int64_t wait = derived_.last_scan_ms + scan_period_ms_ - base::NowUnixMillis();
    if (wait > 0) {
      // A scan already owed will read this change too, so one waiting handler serves the whole
      // burst.
      if (derived_.scan_owed) return;
      derived_.scan_owed = true;
      cx_.handlers.Start([this, wait] {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock hold(m);
        // The predicate is never true, so the wait ends only by the time running out or by the
        // handlers' stop token. The mutex and condition are local, as no one else signals them.
        cv.wait_for(hold, cx_.handlers.Token(), std::chrono::milliseconds(wait),
                    [] { return false; });
        if (!cx_.Closing()) ScanDerived();
      });
      return;
    }
  }
  // Called after the block has released the mutex, which ScanDerived locks itself.
  ScanDerived();
}

void PictureWork::ScanDerived() {
  // Collected before locking, because DerivedOf takes the same mutex.
  auto now = CurrentDerived();
  std::function<void(const std::vector<std::string>&)> hook;
  std::vector<std::string> changed;
  {
    std::lock_guard lock(derived_.mu);
    derived_.last_scan_ms = base::NowUnixMillis();
    derived_.scan_owed = false;
    for (const auto& [key, text] : now) {
      auto was = derived_.seen.find(key);
      // A key not seen before compares as empty text, so a new entry without text is no change.
      if (text != (was == derived_.seen.end() ? std::string() : was->second)) {
        changed.push_back(key.substr(0, key.find('/')));
      }
    }
    derived_.seen = std::move(now);
    hook = derived_.hook;
  }
  if (changed.empty()) return;
  std::vector<vsync::NoteID> affected;
  for (const vsync::NoteID& note : cx_.index.IDs()) {
    // This scan is the only one to see the change: a note whose projection a commit has just
    // left behind is still to be told.
    auto text = notes_.LastProjectionRefText(note);
    if (!text) continue;
    // References in a note contain the digest as hex, so a plain search for it finds the notes
    // that show the picture.
    if (std::any_of(changed.begin(), changed.end(),
                    [&](const std::string& d) { return text->find(d) != std::string::npos; })) {
      affected.push_back(note);
    }
  }
  if (affected.empty()) return;
  std::vector<std::string> paths;
  {
    std::lock_guard lock(derived_.mu);
    // Notes are marked before the change count rises and the hook runs, so whoever reacts to
    // either finds them in the set.
    for (const vsync::NoteID& note : affected) derived_.vector_stale.insert(base::Hex(note));
  }
  ++cx_.change_gen;
  if (!hook) return;
  for (const vsync::NoteID& note : affected) {
    if (auto path = cx_.index.PathForID(note)) paths.push_back(*path);
  }
  // The hook runs on a handler with no lock held, so it may call back into this class. Notes
  // without a path in the index are left out of its list.
  cx_.handlers.Start([hook = std::move(hook), paths = std::move(paths)] { hook(paths); });
}

base::Result<std::string> PictureWork::AssetBytes(const vsync::AssetRef& ref, int64_t cap) {
  TAVRY_ASSIGN_OR_RETURN(auto opened, cx_.docs->assets().OpenAsset(ref));
  // Checked before the buffer is allocated; a size equal to the cap is allowed.
  if (opened.second.size > cap) {
    return vsync::Detailed(ErrAssetTooLargeToRead, vsync::ShortHex(ref));
  }
  std::string out(static_cast<size_t>(opened.second.size), '\0');
  size_t at = 0;
  while (at < out.size()) {
    TAVRY_ASSIGN_OR_RETURN(
        size_t n, opened.first.Read(reinterpret_cast<uint8_t*>(out.data()) + at, out.size() - at));
    // The reader ended short of the manifest's size. Without this the loop would never finish, and
    // a shortened result must not pass for the whole attachment.
    if (n == 0) return vsync::Detailed(vsync::ErrAssetRead, vsync::ShortHex(ref));
    at += n;
  }
  return out;
}

std::vector<vsync::AssetRef> PictureWork::PicturesIn(
    std::string_view text, const std::function<bool(const vsync::AssetManifest&)>& qualifies) {
  std::vector<vsync::AssetRef> out;
  std::set<vsync::AssetRef> met;
  for (const std::string& target : vault::TargetsIn(text, vault::TargetPatterns::kMarkdownAndSvg)) {
    auto ref = AssetRefOf(target);
    // Each reference is looked at once and the order of first mention is kept. It is noted before
    // the manifest is asked for, so a picture that does not qualify is not looked up again.
    if (!ref || !met.insert(*ref).second) continue;
    auto manifest = cx_.docs->assets().AssetManifestOf(*ref);
    // Without a manifest the media type and size are unknown, so the reference is left out.
    if (manifest.ok() && qualifies(*manifest)) out.push_back(*ref);
  }
  return out;
}

}  // namespace tavry::reconcile

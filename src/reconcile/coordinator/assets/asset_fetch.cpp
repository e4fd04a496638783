// Bringing attachments a note names from the node: a note's on opening (the hurried ones
// first) and one embed on request; after arrivals the note's file is written again so that its
// links name the files now here.
#include <fmt/format.h>

#include <deque>

#include "base/crypto.h"
#include "base/log.h"
#include "base/quote.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/ref_text.h"
#include "reconcile/projection/projection.h"
#include "vault/assets.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr size_t kHurryLimit = 256;

std::vector<std::string> LinkTargets(std::string_view text) {
  return vault::TargetsIn(text, vault::TargetPatterns::kMarkdownAndSvg);
}

}  // namespace

void AssetFetcher::HurryAsset(const vsync::AssetRef& ref) {
  base::MutexLock lock(cx_.attach.hurry_mu);
  // A full set is emptied, not trimmed: with 256 held, the next call leaves just its own
  // reference. Hurrying decides order only, so a dropped entry is still fetched, just not ahead of
  // others.
  if (cx_.attach.hurry.size() >= kHurryLimit) cx_.attach.hurry.clear();
  cx_.attach.hurry.insert(ref);
}

bool AssetFetcher::Hurried(const vsync::AssetRef& ref) {
  base::MutexLock lock(cx_.attach.hurry_mu);
  return cx_.attach.hurry.contains(ref);
}

void AssetFetcher::ForgetHurry(const std::set<vsync::AssetRef>& refs) {
  base::MutexLock lock(cx_.attach.hurry_mu);
  for (const vsync::AssetRef& ref : refs) cx_.attach.hurry.erase(ref);
}

void AssetFetcher::SetAssetHook(std::function<void(const std::string&)> fn) {
  asset_hook_.Set(std::move(fn));
}

void AssetFetcher::AssetLanded(const vsync::AssetRef& ref) { asset_hook_(base::Hex(ref)); }

// Runs in three steps: sort out what the note lacks, fetch the missing thumbnails, then work
// through the queue. One failed attachment does not stop the rest; the failures are gathered and
// reported at the end.
base::Result<void> AssetFetcher::FetchNoteAssets(const LandedFn& landed, const vsync::NoteID& note,
                                                 const vsync::ScopeID& scope) {
  TAVRY_ASSIGN_OR_RETURN(const crdt::Doc doc, cx_.docs->Load(note));
  TAVRY_ASSIGN_OR_RETURN(const ContentOf content, ContentOfDoc(doc));
  const std::string text = RefText(content.body, content.board ? &*content.board : nullptr);
  std::set<vsync::AssetRef> seen;
  std::vector<PictureWork::FoundThumb> thumbs;
  // Runs parallel to `thumbs`: entry i is the picture that thumbnail i belongs to. `landed` is
  // told the picture's digits, because the note names the picture and not its thumbnail.
  std::vector<vsync::AssetRef> thumb_of;
  std::deque<vsync::AssetRef> queue;
  for (const std::string& target : LinkTargets(text)) {
    auto ref = AssetRefOf(target);
    if (!ref || seen.contains(*ref) || cx_.docs->assets().HasAssetWhole(*ref)) continue;
    seen.insert(*ref);
    if (auto found = pictures_.ThumbFor(*ref);
        found && !cx_.docs->assets().HasAssetWhole(found->thumb)) {
      thumbs.push_back(*found);
      thumb_of.push_back(*ref);
    }
    // Separate from the thumbnail check, so a picture may get its thumbnail, itself, both or
    // neither.
    if (rules_.FetchOnOpen(target, *ref)) queue.push_back(*ref);
  }
  // Clears the hurry marks on every way out, also for references that failed or were never queued.
  // It holds `seen` by reference, so it must be declared after it to be destroyed first.
  struct Unhurry {
    AssetFetcher* c;
    const std::set<vsync::AssetRef>& seen;
    ~Unhurry() { c->ForgetHurry(seen); }
  } unhurry{this, seen};
  // Each thumbnail comes from the scope ThumbFor gave, not from `scope`. A failed one is passed
  // over and is not among the failures reported below.
  for (size_t i = 0; i < thumbs.size() && !cx_.Closing(); ++i) {
    if (assets_.FetchAsset(thumbs[i].thumb, thumbs[i].scope).ok() && landed)
      landed(base::Hex(thumb_of[i]));
  }
  std::vector<base::Error> failures;
  bool arrived = false;
  while (!queue.empty()) {
    // Chosen afresh each round, so a HurryAsset call from another thread takes effect while this
    // loop runs. With A, B, C queued and C hurried during A's fetch, the order is A, C, B; with
    // nothing hurried it is the order in the note.
    auto pick = std::find_if(queue.begin(), queue.end(), [&](const auto& r) { return Hurried(r); });
    if (pick == queue.end()) pick = queue.begin();
    const vsync::AssetRef ref = *pick;
    queue.erase(pick);
    // It may have arrived by another way, such as FetchEmbed, while others were being fetched.
    if (cx_.docs->assets().HasAssetWhole(ref)) continue;
    if (auto fetched = assets_.FetchAsset(ref, scope); !fetched.ok()) {
      failures.push_back(
          base::Error::Wrap(fmt::format("asset {}: ", vsync::ShortHex(ref)), fetched.error()));
      continue;
    }
    rules_.TouchAsset(ref);
    if (landed) landed(base::Hex(ref));
    arrived = true;
  }
  // Once after the loop rather than per attachment, and also when some failed, so that those which
  // came are linked. Thumbnails alone do not cause a rewrite.
  if (arrived) RespellEmbedsInFile(note);
  if (!failures.empty()) {
    return base::Error::Wrap(
        fmt::format("{} of this note's assets did not arrive: ", failures.size()), failures[0]);
  }
  return base::Ok();
}

// Asks the same questions as FetchNoteAssets' first loop, so a task is started only when there is
// something to fetch; a change to one belongs in the other too. A note without text misses
// nothing.
bool AssetFetcher::AssetsMissing(const std::string& rel) {
  auto text = notes_.NoteRefText(rel);
  if (!text) return false;
  for (const std::string& target : LinkTargets(*text)) {
    auto ref = AssetRefOf(target);
    if (!ref || cx_.docs->assets().HasAssetWhole(*ref)) continue;
    if (rules_.FetchOnOpen(target, *ref)) return true;
    if (auto found = pictures_.ThumbFor(*ref);
        found && !cx_.docs->assets().HasAssetWhole(found->thumb))
      return true;
  }
  return false;
}

void AssetFetcher::FetchOpenedNoteAssets(const std::string& rel, const LandedFn& landed) {
  auto note = cx_.index.IDForPath(rel);
  if (!note || !cx_.ring) return;
  const vsync::ScopeID scope = cx_.ring->ScopeOf(*note);
  // Comes before the check for missing attachments, so opening a note that has everything is
  // recorded as well.
  if (auto text = notes_.NoteRefText(rel)) rules_.NoteOpened(*text, *note);
  if (!AssetsMissing(rel)) return;
  FetchAssetsInBackground(rel, landed, *note, scope);
}

void AssetFetcher::FetchAssetsInBackground(const std::string& label, const LandedFn& landed,
                                           const vsync::NoteID& note, const vsync::ScopeID& scope) {
  // The task may run after this call has returned, so its arguments are captured by value; only
  // `this` must still be alive.
  cx_.handlers.Start([this, label, landed, note, scope] {
    if (auto fetched = FetchNoteAssets(landed, note, scope); !fetched.ok()) {
      base::Logf("[assets] fetching what {} embeds: {}", label, fetched.error().Text());
    }
  });
}

base::Result<void> AssetFetcher::FetchEmbed(const std::string& rel, std::string_view text) {
  auto ref = AssetRefOf(text);
  if (!ref) return base::Error::New("not an asset reference: " + base::Quote(text));
  // Touched before the checks below, so the request counts as a use even when the attachment is
  // already here or the fetch fails.
  rules_.TouchAsset(*ref);
  // An attachment already held needs neither the note nor the key ring, so this comes before both.
  if (cx_.docs->assets().HasAssetWhole(*ref)) return base::Ok();
  auto note = cx_.index.IDForPath(rel);
  if (!note) return ErrNoDocument;
  if (!cx_.ring) {
    return base::Error::New("this device's key file could not be read, so it has no signing key");
  }
  // The note's own scope, never one the caller names: the page is not trusted to pick a bucket.
  TAVRY_RETURN_IF_ERROR(assets_.FetchAsset(*ref, cx_.ring->ScopeOf(*note)));
  RespellEmbedsInFile(*note);
  return base::Ok();
}

void AssetFetcher::RespellEmbedsInFile(const vsync::NoteID& note) {
  if (!cx_.engine->PlainFiles()) return;
  // A failure is only logged: the attachment is in the store by now, so the fetch still counts as
  // done. The log falls back to the short id when the note has no path.
  if (auto written = cx_.engine->writing().Materialize(note); !written.ok()) {
    const std::string name = cx_.index.PathForID(note).value_or(vsync::ShortHex(note));
    base::Logf("[assets] rewriting {} now its embeds are here: {}", name, written.error().Text());
  }
}

}  // namespace tavry::reconcile

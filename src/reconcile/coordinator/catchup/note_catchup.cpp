// The catch-up of one note and its seen mark.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/time_layout.h"
#include "reconcile/coordinator/catchup/catchups.h"
#include "reconcile/coordinator/catchup/line_diff.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/engine/live_doc.h"
#include "reconcile/viewstate/view_state.h"

namespace tavry::reconcile {
namespace {

std::string HashHex(const vsync::Hash32& h) { return base::Hex(h); }

// The user id in hex of a signed version; "" for one without a signature.
std::string AuthorKey(const vsync::Version& v) { return v.is_signed ? base::Hex(v.user) : ""; }

}  // namespace

// A mark that could not be written is logged and the catch-up still answers.
void Catchups::Logged(const base::Result<void>& written, std::string_view what) {
  if (!written.ok()) base::Logf("[personal] keeping {}: {}", what, written.error().Text());
}

Catchups& Catchups::Of(const Coordinator& vault) {
  Catchups* catchups = vault.Find<Catchups>();
  if (catchups == nullptr) throw base::Panic("reconcile: the vault was opened without catch-up");
  return *catchups;
}

Catchups::Catchups(std::unique_ptr<CatchupSource> source, FoldState& views)
    : source_(std::move(source)), views_(views) {}

int64_t Catchups::Now() const {
  if (auto clock = clock_.Get()) return (*clock)();
  return base::NowUnixMillis();
}

std::string Catchups::Today() const {
  return base::FormatTime(base::kDateOnly, Now(), base::Zone::kLocal);
}

// With no provider set, no version counts as the person's own and no author gets a name.
CatchupAuthors Catchups::Authors() const {
  if (auto authors = authors_.Get()) return (*authors)();
  return {};
}

bool Catchups::NothingSince(const std::string& seen, const std::string& frontier,
                            const vsync::NoteID& note) const {
  // An empty frontier means the heads are unknown. It must not match the empty heads that SetSeen
  // is given when a mark is not at the newest version.
  if (frontier.empty()) return false;
  return views_.SeenHeads(note) == frontier || seen == frontier;
}

void Catchups::MarkUnseen(const vsync::NoteID& note, const vsync::Version& latest,
                          const std::string& frontier, NoteCatchup& out) {
  out.unseen = true;
  Logged(views_.SetSeen(note, HashHex(latest.hash), frontier, latest.time, Now()), "a seen mark");
}

base::Result<NoteCatchup> Catchups::Catchup(const std::string& rel) {
  NoteCatchup out;
  out.rel = rel;
  const std::optional<vsync::NoteID> note = source_->NoteAt(rel);
  if (!note) return out;
  // Comes before the revision is read, so that the revision kept in the cache already reflects
  // whatever the checkpoint records.
  source_->Checkpoint(*note);
  const uint64_t rev = source_->Revision(*note);
  const std::string today = Today();
  std::tie(out.seen, out.seen_at) = views_.Seen(*note);
  // The day is part of the match because a listing shown yesterday counts as seen today, which
  // changes the answer though neither note nor mark did.
  if (std::optional<CachedNote> hit = notes_.Get(*note, [&](const CachedNote& c) {
        return c.rev == rev && c.seen == out.seen && c.day == today;
      })) {
    hit->out.rel = rel;
    return std::move(hit->out);
  }
  const std::string frontier = source_->FrontierKey(*note);
  // The cheap way out: comparing heads settles it without reading the history.
  if (!out.seen.empty() && NothingSince(out.seen, frontier, *note)) {
    out.title = source_->RecordedTitle(rel);
    notes_.Put(*note, {rev, out.seen, today, out});
    return out;
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::Version> versions, source_->History(*note));
  if (versions.empty()) return out;
  const vsync::Version& latest = versions.back();
  out.title = source_->RecordedTitle(rel);
  // Tried second, since it has to rebuild the note at that version.
  if (out.title.empty()) out.title = source_->TitleAtVersion(*note, latest.hash);
  if (out.seen.empty()) {
    MarkUnseen(*note, latest, frontier, out);
    return out;
  }
  auto seen_it = std::find_if(versions.begin(), versions.end(),
                              [&](const vsync::Version& v) { return HashHex(v.hash) == out.seen; });
  if (seen_it == versions.end()) {
    // The marked version is no longer in the history, so its time stands in for it. With versions
    // at 10, 20 and 30 and a mark through 25, the first later one is 30 and the seen one becomes
    // 20. If none is later, the last version is the seen one; if all are later, the note is
    // treated as unseen.
    if (const int64_t through = views_.SeenThrough(*note); through > 0) {
      auto after = std::find_if(versions.begin(), versions.end(),
                                [&](const vsync::Version& v) { return v.time > through; });
      if (after != versions.begin()) seen_it = after - 1;
    }
  }
  if (seen_it == versions.end()) {
    MarkUnseen(*note, latest, frontier, out);
    return out;
  }
  size_t seen_index = seen_it - versions.begin();
  // What was listed on an earlier day counts as seen, whether or not it was marked.
  if (auto [shown, day] = views_.Shown(*note); !shown.empty() && !day.empty() && day < today) {
    // Searches only past the seen version, so the mark cannot move back. A shown version that is
    // not found there changes nothing.
    for (size_t i = seen_index + 1; i < versions.size(); ++i) {
      if (HashHex(versions[i].hash) != shown) continue;
      out.seen_at = Now();
      // No heads are stored, since versions may follow the shown one.
      Logged(views_.SetSeen(*note, shown, "", versions[i].time, out.seen_at), "a seen mark");
      out.seen = shown;
      seen_index = i;
      break;
    }
  }
  MovePastTyped(*note, versions, frontier, seen_index, out);
  if (seen_index + 1 == versions.size()) {
    // Storing the heads lets the next call stop at NothingSince, before the history is read.
    if (!frontier.empty() && frontier != views_.SeenHeads(*note)) {
      Logged(views_.SetSeenHeads(*note, frontier), "the seen heads");
    }
    notes_.Put(*note, {rev, out.seen, today, out});
    return out;
  }
  TAVRY_RETURN_IF_ERROR(ListChanges(*note, versions, seen_index, out));
  // Records the latest version, not the last one listed, so on a later day everything up to it
  // counts as seen.
  if (!out.changes.empty()) Logged(views_.SetShown(*note, HashHex(latest.hash), today), "shown");
  notes_.Put(*note, {rev, out.seen, today, out});
  return out;
}

void Catchups::Typed(const vsync::NoteID& note, std::string_view version) {
  // Text that decodes to no heads leaves the earlier record in place.
  if (vsync::Heads heads = DecodeVersion(version); !heads.empty()) typed_.Put(note, heads);
}

void Catchups::MovePastTyped(const vsync::NoteID& note, const std::vector<vsync::Version>& versions,
                             const std::string& frontier, size_t& seen_index, NoteCatchup& out) {
  const std::optional<vsync::Heads> typed =
      typed_.Get(note, [](const vsync::Heads&) { return true; });
  if (!typed) return;
  size_t last = seen_index;
  // Runs to the end without stopping at a match, because several heads may be recorded and the
  // last one in the history counts.
  for (size_t i = seen_index + 1; i < versions.size(); ++i) {
    if (std::find(typed->begin(), typed->end(), versions[i].hash) != typed->end()) last = i;
  }
  if (last == seen_index) return;
  seen_index = last;
  const vsync::Version& shown = versions[last];
  out.seen = HashHex(shown.hash);
  // Looked at when typed at: a later mark would hide from the folder's catch-up what others
  // wrote since.
  out.seen_at = shown.time;
  // The frontier describes the newest version, so it is stored only when the mark lands there.
  const std::string seen_heads = last + 1 == versions.size() ? frontier : "";
  Logged(views_.SetSeen(note, out.seen, seen_heads, shown.time, shown.time), "a seen mark");
}

base::Result<void> Catchups::ListChanges(const vsync::NoteID& note,
                                         const std::vector<vsync::Version>& versions,
                                         size_t seen_index, NoteCatchup& out) {
  const CatchupAuthors authors = Authors();
  // The runs: each the index of its last version, cut where the author key changes.
  std::vector<size_t> ends;
  for (size_t i = seen_index + 1; i < versions.size(); ++i) {
    // Authors A, A, B, A at indexes 1 to 4 give the ends 2, 3 and 4: A's later version starts a
    // run of its own.
    if (i + 1 == versions.size() || AuthorKey(versions[i + 1]) != AuthorKey(versions[i])) {
      ends.push_back(i);
    }
  }
  // The texts of the first runs only, each run's end and the end of the run before it.
  std::vector<vsync::Hash32> wanted = {versions[seen_index].hash};
  for (size_t r = 0; r < ends.size() && r < kCatchupDiffedRuns; ++r) {
    wanted.push_back(versions[ends[r]].hash);
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> words, source_->WordsAtVersions(note, wanted));
  int budget = kCatchupLineBudget;
  // One time limit for all runs together; each diff gets the default timeout or what is left of
  // this, whichever ends sooner.
  const textdiff::Clock::time_point stop = textdiff::Clock::now() + kCatchupDiffTime;
  size_t first = seen_index + 1;
  for (size_t r = 0; r < ends.size(); ++r) {
    const size_t last = ends[r];
    CatchupChange change;
    change.author = AuthorKey(versions[first]);
    change.is_self = !change.author.empty() && authors.mine.contains(change.author);
    if (auto name = authors.names.find(change.author);
        !change.author.empty() && name != authors.names.end()) {
      change.author_name = name->second;
    }
    change.from = versions[first].time;
    change.to = versions[last].time;
    change.versions = static_cast<int>(last - first + 1);
    const textdiff::Clock::time_point now = textdiff::Clock::now();
    // The first test fails for runs past the limit, whose texts were not fetched.
    if (r + 1 < words.size() && now < stop) {
      LineChanges lines =
          LineDiff(words[r], words[r + 1], budget, std::min(stop, now + textdiff::kDefaultTimeout));
      change.added = std::move(lines.added);
      change.removed = std::move(lines.removed);
      change.truncated = lines.truncated;
    } else {
      // Marks the run as cut short, which also keeps it in the list below with its author and
      // times but no lines.
      change.truncated = true;
    }
    // A run that changed only white space at line ends, or undid itself, has nothing to show and
    // is dropped.
    if (!change.added.empty() || !change.removed.empty() || change.truncated) {
      out.changes.push_back(std::move(change));
    }
    first = last + 1;
  }
  return {};
}

base::Result<void> Catchups::MarkSeen(const std::string& rel) {
  const std::optional<vsync::NoteID> note = source_->NoteAt(rel);
  if (!note) return {};
  source_->Checkpoint(*note);
  const std::string frontier = source_->FrontierKey(*note);
  if (std::string seen = views_.Seen(*note).first;
      !seen.empty() && NothingSince(seen, frontier, *note)) {
    // Already seen to the end, so the mark keeps its earlier time.
    return {};
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::Version> versions, source_->History(*note));
  if (versions.empty()) return {};
  // Stored with the frontier, so the next catch-up can answer without the history.
  return views_.SetSeen(*note, HashHex(versions.back().hash), frontier, versions.back().time,
                        Now());
}

}  // namespace tavry::reconcile

// Taking an agent's run back from a note's body, hunk by hunk: only the text nobody has touched
// since the run goes back, and text someone else typed while the run went on stays.
#include "reconcile/engine/revert.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile {
namespace {

// Past this many separate stretches of other writers' changes inside a run, they are not told
// apart: every hunk of the run is left alone rather than risk undoing someone's text.
constexpr size_t kMaxOtherStretches = 64;

// A run of changes by other writers, each built on the one before: the heads it started from and
// its last change.
struct OtherStretch {
  // The parents of the stretch's first change. Comparing the body at these heads with the body at
  // `last` gives what the whole stretch changed.
  std::vector<crdt::ChangeHash> from;
  crdt::ChangeHash last;
};

}  // namespace

// Any failure to get back to the suggestion's base (no version, one that does not load, an
// unreadable body) is answered as stale, not as an error.
base::Result<SuggestionCheck> Engine::CheckSuggestion(const notedoc::Suggestion& suggestion,
                                                      const std::string& current,
                                                      const vsync::NoteID& note) {
  SuggestionCheck stale;
  stale.stale = true;
  const vsync::Heads base = DecodeVersion(suggestion.base);
  if (base.empty()) return stale;
  auto doc = st_.deps.docs->versions().LoadAtHeads(base, note);
  if (!doc.ok()) return stale;
  auto body = notedoc::Body(*doc);
  if (!body.ok()) return stale;
  return CheckHunks(*body, suggestion.hunks, current);
}

// Tries all the hunks on the base first; if they do not fit, the result is stale and its flags
// stay empty. Otherwise the hunks are set against those leading from the base to the current text,
// which gives one conflict flag and one applied flag for each hunk, in the same order.
SuggestionCheck Engine::CheckHunks(std::string base_body, const std::vector<notedoc::Hunk>& hunks,
                                   const std::string& current) {
  SuggestionCheck out;
  if (!notedoc::ApplyHunks(base_body, hunks, std::nullopt).ok()) {
    out.stale = true;
    return out;
  }
  HunkFlags flags = FlagHunks(base_body, hunks, notedoc::MakeHunks(base_body, current));
  // The base is moved out only here, after its last use above.
  out.base_body = std::move(base_body);
  out.conflicts = std::move(flags.conflicts);
  out.applied = std::move(flags.applied);
  return out;
}

// Finds where writers other than the run changed the text between the two versions, as ranges of
// `after_body`. No value means there were too many stretches to tell apart; an empty list means
// nobody else wrote.
base::Result<std::optional<std::vector<Range>>> Engine::OthersStretchesLocked(
    const vsync::NoteID& note, const vsync::Heads& before, const crdt::Doc& after,
    const std::string& after_body, std::string_view run) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::Version> versions,
                         st_.deps.docs->versions().Versions(note));
  absl::flat_hash_map<crdt::ChangeHash, vsync::Provenance> prov;
  for (vsync::Version& v : versions) prov.emplace(vsync::ToChangeHash(v.hash), std::move(v.prov));
  std::vector<crdt::ChangeHash> since;
  for (const vsync::Hash32& h : before) since.push_back(vsync::ToChangeHash(h));
  // The changes `after` has and `before` lacks; everything outside this set is older than the run
  // and is ignored below.
  const std::vector<crdt::ChangeHash> between = after.ChangeHashesSince(since);
  const absl::flat_hash_set<crdt::ChangeHash> in_run(between.begin(), between.end());
  // A change of unknown provenance counts as someone else's, which errs towards keeping text.
  // Without a run name, any change that names a client counts as the run's.
  auto runs = [&](const crdt::ChangeHash& h) {
    auto it = prov.find(h);
    if (it == prov.end()) return false;
    return run.empty() ? !it->second.client.empty() : it->second.run == run;
  };

  std::vector<OtherStretch> stretches;
  for (const crdt::ChangeMeta& m : after.ChangeMetadata()) {
    if (!in_run.contains(m.hash) || runs(m.hash)) continue;
    // Joins the last stretch only when its sole parent is that stretch's last change. If others
    // write A and then B on A, the run writes R on B, and others write C on R, the result is two
    // stretches: A to B, and C.
    if (!stretches.empty() && m.deps.size() == 1 && m.deps[0] == stretches.back().last) {
      stretches.back().last = m.hash;
      continue;
    }
    // The 65th stretch would start here, so the search is given up before any version is loaded.
    if (stretches.size() == kMaxOtherStretches) return std::optional<std::vector<Range>>();
    stretches.push_back({m.deps, m.hash});
  }

  std::vector<Range> out;
  for (const OtherStretch& s : stretches) {
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc from,
                           st_.deps.docs->versions().LoadAtHeads(vsync::ToHashes(s.from), note));
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc to,
                           st_.deps.docs->versions().LoadAtHeads({vsync::ToHash32(s.last)}, note));
    TAVRY_ASSIGN_OR_RETURN(std::string from_body, notedoc::Body(from));
    TAVRY_ASSIGN_OR_RETURN(std::string to_body, notedoc::Body(to));
    // The changed ranges are positions in the body at the stretch's end. Later changes may have
    // moved that text, so each range is carried on to `after_body`, where the hunks to be reverted
    // are measured.
    const std::vector<notedoc::Hunk> onward = notedoc::MakeHunks(to_body, after_body);
    for (const Range& r : ChangedRanges(notedoc::MakeHunks(from_body, to_body))) {
      out.push_back(MapRange(r, onward));
    }
  }
  return std::optional(std::move(out));
}

// Works out the hunks that turn `after` back into `before`, drops those that later or concurrent
// writing has touched, and absorbs the rest into the live note. A version that cannot be loaded
// gives ErrVersionGone.
base::Result<RevertResult> Engine::RevertAt(const std::string& handle, std::string_view before,
                                            std::string_view after, std::string_view run) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(auto found, live_.HandleLiveLocked(handle));
  auto [edit, live] = found;
  edit->last_used = std::chrono::steady_clock::now();
  TAVRY_RETURN_IF_ERROR(live_.DocOfLocked(*live));
  const vsync::Heads before_heads = DecodeVersion(before), after_heads = DecodeVersion(after);
  if (before_heads.empty() || after_heads.empty()) return ErrVersionGone;
  auto before_doc = st_.deps.docs->versions().LoadAtHeads(before_heads, live->id);
  if (!before_doc.ok()) return ErrVersionGone;
  TAVRY_ASSIGN_OR_RETURN(std::string before_body, notedoc::Body(*before_doc));
  auto after_doc = st_.deps.docs->versions().LoadAtHeads(after_heads, live->id);
  if (!after_doc.ok()) return ErrVersionGone;
  TAVRY_ASSIGN_OR_RETURN(std::string after_body, notedoc::Body(*after_doc));
  // A whiteboard's text is its elements, which hunks of text do not take back.
  if (live->board) return RevertResult{};

  // Made from after to before, so applying a hunk undoes a piece of the run: if the run added a
  // line, its hunk deletes that line.
  const std::vector<notedoc::Hunk> hunks = notedoc::MakeHunks(after_body, before_body);
  if (hunks.empty()) return RevertResult{};
  const SuggestionCheck check = CheckHunks(after_body, hunks, live->body);
  if (check.stale) return ErrVersionGone;
  TAVRY_ASSIGN_OR_RETURN(
      std::optional<std::vector<Range>> others,
      OthersStretchesLocked(live->id, before_heads, *after_doc, after_body, run));
  // Both ranges are positions in `after_body`, so they can be compared directly. With the
  // stretches unknown, every hunk counts as typed over.
  auto typed_over = [&](const notedoc::Hunk& h) {
    if (!others) return true;
    return std::any_of(others->begin(), others->end(),
                       [&](const Range& r) { return RangesMeet(r, OldRange(h)); });
  };

  RevertResult out;
  std::vector<int64_t> chosen;
  // The order of the tests decides the count. A hunk whose text is already back counts as reverted
  // without being applied. With one conflict, one already back, one typed over and two chosen, the
  // result is 2 skipped and 1 + 2 = 3 reverted.
  for (size_t i = 0; i < hunks.size(); ++i) {
    if (check.conflicts[i]) {
      ++out.skipped;
    } else if (check.applied[i]) {
      ++out.reverted;
    } else if (typed_over(hunks[i])) {
      ++out.skipped;
    } else {
      chosen.push_back(static_cast<int64_t>(i));
    }
  }
  if (chosen.empty()) return out;
  TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::ApplyHunks(after_body, hunks, chosen));
  // `text` is the run's end version with the chosen hunks applied, so it lacks whatever was typed
  // since. It has to be absorbed against `after_heads`; measured against the live text, those
  // later edits would look like deletions.
  TAVRY_RETURN_IF_ERROR(live_.AbsorbAgainstBaseLocked(*live, after_heads, text));
  // Added only once the absorb has succeeded, so a failure never reports hunks as reverted.
  out.reverted += static_cast<int64_t>(chosen.size());
  return out;
}

}  // namespace tavry::reconcile

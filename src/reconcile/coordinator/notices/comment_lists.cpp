/*
 * Builds the lists of comment threads and suggestions across a vault, and the per-note counts for
 * search, from note state records. CommentsIn and SuggestionsIn filter the records into light
 * candidates that point into the map, and Kept then orders and cuts them and makes rows with
 * display names. BatchIn makes its rows directly and has no limit. These functions take their
 * input as arguments, which lets them run without a vault; CommentLists supplies the vault's
 * records and, through Sources, the person's ids, the templates folder, and the name and role
 * lookups.
 */
#include "reconcile/coordinator/notices/comment_lists.h"

#include <algorithm>
#include <optional>

#include "base/panic.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notices/comment_news.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/vault_seams.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// A listed thread before its row is made: rows, and the names in them, are made for the kept
// ones only.
struct Candidate {
  int64_t last_at = 0;
  // These pointers reach into the record map being listed, so the map must stay unchanged until
  // Kept has copied what it needs into the rows.
  const vsync::NoteID* note = nullptr;
  const NoteRecord* record = nullptr;
  const ThreadRecord* thread = nullptr;
  bool mentioned = false;
  const std::string* by = nullptr;  // the id to name; null for none
};

// This person's few ids, compared without hashing or tree walks.
class Self {
 public:
  explicit Self(const std::set<std::string>& ids) : ids_(ids.begin(), ids.end()) {}
  bool Is(const std::string& id) const {
    // Ids are hex digits: most differ at their first, which is tested before the whole text.
    return std::any_of(ids_.begin(), ids_.end(), [&id](const std::string& own) {
      // The size test and the `own.empty()` test come before the first characters are read, so
      // empty ids compare correctly too.
      return own.size() == id.size() && (own.empty() || own[0] == id[0]) && own == id;
    });
  }
  bool Any(const std::vector<std::string>& ids) const {
    return std::any_of(ids.begin(), ids.end(), [this](const std::string& id) { return Is(id); });
  }

 private:
  std::vector<std::string> ids_;
};

// The templates folder as the start of the paths inside it; "" for none.
std::string Inside(const std::string& templates) {
  // The slash keeps the match to whole folder names: "Templates/" leaves out "Templates/T.md" but
  // not "Templates2/A.md", which the bare name would also match.
  return templates.empty() ? "" : templates + "/";
}

bool Listed(const NoteRecord& r, const std::string& templates_inside) {
  if (r.deleted || r.path.empty() || r.threads.empty()) return false;
  return templates_inside.empty() || !r.path.starts_with(templates_inside);
}

CommentRef RefOf(const vsync::NoteID& note, const NoteRecord& r, const ThreadRecord& t) {
  return CommentRef{.note = vsync::NoteHex(note),
                    .rel = r.path,
                    .title = r.title,
                    .thread = t.id,
                    .count = t.count,
                    .last_at = t.last_at};
}

// Latest first, then thread id; the first kForMeLimit, made into rows and named.
std::vector<CommentRef> Kept(std::vector<Candidate> found, const ListSources& src,
                             bool suggestions) {
  auto later = [](const Candidate& a, const Candidate& b) {
    // Thread ids break ties in time, so which threads survive the cut does not depend on the order
    // of the map.
    if (a.last_at != b.last_at) return a.last_at > b.last_at;
    return a.thread->id < b.thread->id;
  };
  if (found.size() > kForMeLimit) {
    // Moves the latest kForMeLimit to the front in no particular order, so that the full sort
    // below handles 100 candidates at most, however many were found.
    std::nth_element(found.begin(), found.begin() + kForMeLimit, found.end(), later);
    found.resize(kForMeLimit);
  }
  std::sort(found.begin(), found.end(), later);
  std::vector<CommentRef> out;
  out.reserve(found.size());
  for (const Candidate& c : found) {
    CommentRef ref = RefOf(*c.note, *c.record, *c.thread);
    ref.mentioned = c.mentioned;
    if (suggestions) {
      ref.batch = c.thread->batch;
      ref.via = c.thread->via;
    }
    // Names are looked up after the cut, so there are at most kForMeLimit lookups. `last_by` stays
    // empty when the candidate carries no id.
    if (c.by != nullptr) ref.last_by = src.name(*c.by, *c.note);
    out.push_back(std::move(ref));
  }
  return out;
}

bool Decides(const std::string& role) {
  // Works by exclusion: a role not named here counts as one that may decide, and so would a newly
  // added one. No role at all does not.
  return !role.empty() && role != "reader" && role != "commenter";
}

}  // namespace

std::vector<CommentRef> CommentsIn(const RecordMap& records, const ListSources& src) {
  const Self self(src.self);
  const std::string templates = Inside(src.templates);
  std::vector<Candidate> found;
  for (const auto& [note, r] : records) {
    if (!Listed(r, templates)) continue;
    for (const ThreadRecord& t : r.threads) {
      // A thread can still be open with a count of zero, and then there is nothing in it to
      // answer.
      if (!t.open || t.count <= 0) continue;
      const bool mentioned = self.Any(t.mentions);
      if (!mentioned && !self.Any(t.participants)) continue;
      // `by` is null when this person wrote last, so the row names nobody.
      found.push_back(Candidate{.last_at = t.last_at,
                                .note = &note,
                                .record = &r,
                                .thread = &t,
                                .mentioned = mentioned,
                                .by = self.Is(t.last_by) ? nullptr : &t.last_by});
    }
  }
  return Kept(std::move(found), src, false);
}

std::vector<CommentRef> SuggestionsIn(const RecordMap& records, const ListSources& src) {
  const Self self(src.self);
  const std::string templates = Inside(src.templates);
  std::vector<Candidate> found;
  for (const auto& [note, r] : records) {
    if (!Listed(r, templates)) continue;
    // Filled at the first suggestion that passes the cheaper tests, so the role is asked once for
    // a note and not at all for notes without a candidate.
    std::optional<bool> decides;
    for (const ThreadRecord& t : r.threads) {
      // The first participant is taken as the proposer, so a thread without participants must be
      // skipped before front() is read.
      if (!t.suggestion || !t.state.empty() || !t.open || t.participants.empty()) continue;
      const std::string& proposer = t.participants.front();
      // A person's own suggestion waits for them only when an agent made it.
      if (self.Is(proposer) && t.via.empty()) continue;
      if (!decides) decides = Decides(src.role(r.path));
      // The role belongs to the note, so once it falls short the note's remaining threads need no
      // look.
      if (!*decides) break;
      found.push_back(Candidate{
          .last_at = t.last_at, .note = &note, .record = &r, .thread = &t, .by = &proposer});
    }
  }
  return Kept(std::move(found), src, true);
}

std::vector<CommentRef> BatchIn(const RecordMap& records, const std::string& batch) {
  std::vector<CommentRef> out;
  // Threads outside a batch have an empty `batch` themselves, so without this test an empty
  // argument would list all of those.
  if (batch.empty()) return out;
  for (const auto& [note, r] : records) {
    if (r.deleted || r.path.empty()) continue;
    for (const ThreadRecord& t : r.threads) {
      if (!t.suggestion || !t.state.empty() || !t.open || t.batch != batch) continue;
      CommentRef ref = RefOf(note, r, t);
      ref.batch = t.batch;
      ref.via = t.via;
      out.push_back(std::move(ref));
    }
  }
  std::sort(out.begin(), out.end(), [](const CommentRef& a, const CommentRef& b) {
    if (a.last_at != b.last_at) return a.last_at < b.last_at;
    if (a.rel != b.rel) return a.rel < b.rel;
    return a.thread < b.thread;
  });
  return out;
}

CommentCounts CountsOf(const NoteRecord& record, const std::set<std::string>& self) {
  CommentCounts c;
  for (const ThreadRecord& t : record.threads) {
    if (!t.open) {
      ++c.resolved;
      continue;
    }
    ++c.open;
    // Reached for open threads only: taking part in a resolved thread does not set `mine`.
    c.mine = c.mine || AnyOf(t.participants, self) || AnyOf(t.mentions, self);
  }
  return c;
}

CommentLists& CommentLists::Of(const Coordinator& vault) {
  CommentLists* lists = vault.Find<CommentLists>();
  if (lists == nullptr) throw base::Panic("reconcile: the vault was opened without its lists");
  return *lists;
}

ListSources CommentLists::Sources() const {
  Notifier& notifier = Notifier::Of(vault_);
  // The loaded shared_ptr keeps the string alive while it is copied, even if the setting is
  // replaced meanwhile.
  std::shared_ptr<const std::string> templates = cx_.templates_folder.load();
  VaultContext& cx = cx_;
  return ListSources{
      .self = notifier.SelfIDs(),
      .templates = templates ? *templates : "",
      .name = [&notifier](const std::string& id,
                          const vsync::NoteID& note) { return notifier.DisplayName(id, note); },
      .role = [&cx](const std::string& path) { return cx.seams.rights->RoleAt(path); }};
}

std::vector<CommentRef> CommentLists::CommentsForMe() const {
  return CommentsIn(cx_.states.All(), Sources());
}

std::vector<CommentRef> CommentLists::SuggestionsForMe() const {
  return SuggestionsIn(cx_.states.All(), Sources());
}

std::vector<CommentRef> CommentLists::SuggestionsInBatch(const std::string& batch) const {
  return BatchIn(cx_.states.All(), batch);
}

std::function<CommentCounts(const std::string& path)> CommentLists::NoteCommentStates() const {
  // Copying a std::function copies its captures, so the ids sit behind a shared_ptr: all copies of
  // the lookup then share one reading of them.
  auto self = std::make_shared<std::optional<std::set<std::string>>>();
  VaultContext& cx = cx_;
  Notifier& notifier = Notifier::Of(vault_);
  return [&cx, &notifier, self](const std::string& path) -> CommentCounts {
    std::optional<vsync::NoteID> note = cx.index.IDForPath(path);
    std::optional<NoteRecord> rec = note ? cx.states.Get(*note) : std::nullopt;
    // An unknown path, a missing record and a note without threads all give zero counts.
    if (!rec || rec->threads.empty()) return {};
    const bool any_open = std::any_of(rec->threads.begin(), rec->threads.end(),
                                      [](const ThreadRecord& t) { return t.open; });
    if (any_open && !*self) *self = notifier.SelfIDs();
    // The empty set stands in only while no open thread has been met, and CountsOf consults the
    // ids for open threads alone.
    return CountsOf(*rec, self->value_or(std::set<std::string>{}));
  };
}

}  // namespace tavry::reconcile

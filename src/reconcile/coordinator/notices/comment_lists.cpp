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

// A row before its last author is named: names are looked up for the kept rows only.
struct Row {
  CommentRef ref;
  vsync::NoteID note{};
  std::string by;  // the id to name; "" for none
};

bool Listed(const NoteRecord& r, const std::string& templates) {
  if (r.deleted || r.path.empty() || r.threads.empty()) return false;
  return templates.empty() || !r.path.starts_with(templates + "/");
}

CommentRef RefOf(const vsync::NoteID& note, const NoteRecord& r, const ThreadRecord& t) {
  return CommentRef{.note = vsync::NoteHex(note),
                    .rel = r.path,
                    .title = r.title,
                    .thread = t.id,
                    .count = t.count,
                    .last_at = t.last_at};
}

// Latest first, then thread id; the first kForMeLimit, named.
std::vector<CommentRef> Kept(std::vector<Row> rows, const ListSources& src) {
  auto later = [](const Row& a, const Row& b) {
    if (a.ref.last_at != b.ref.last_at) return a.ref.last_at > b.ref.last_at;
    return a.ref.thread < b.ref.thread;
  };
  if (rows.size() > kForMeLimit) {
    std::partial_sort(rows.begin(), rows.begin() + kForMeLimit, rows.end(), later);
    rows.resize(kForMeLimit);
  } else {
    std::sort(rows.begin(), rows.end(), later);
  }
  std::vector<CommentRef> out;
  out.reserve(rows.size());
  for (Row& row : rows) {
    if (!row.by.empty()) row.ref.last_by = src.name(row.by, row.note);
    out.push_back(std::move(row.ref));
  }
  return out;
}

bool Decides(const std::string& role) {
  return !role.empty() && role != "reader" && role != "commenter";
}

}  // namespace

std::vector<CommentRef> CommentsIn(const RecordMap& records, const ListSources& src) {
  std::vector<Row> rows;
  for (const auto& [note, r] : records) {
    if (!Listed(r, src.templates)) continue;
    for (const ThreadRecord& t : r.threads) {
      if (!t.open || t.count <= 0) continue;
      const bool mentioned = AnyOf(t.mentions, src.self);
      if (!mentioned && !AnyOf(t.participants, src.self)) continue;
      Row row{RefOf(note, r, t), note, src.self.contains(t.last_by) ? "" : t.last_by};
      row.ref.mentioned = mentioned;
      rows.push_back(std::move(row));
    }
  }
  return Kept(std::move(rows), src);
}

std::vector<CommentRef> SuggestionsIn(const RecordMap& records, const ListSources& src) {
  std::vector<Row> rows;
  for (const auto& [note, r] : records) {
    if (!Listed(r, src.templates)) continue;
    std::optional<bool> decides;
    for (const ThreadRecord& t : r.threads) {
      if (!t.suggestion || !t.state.empty() || !t.open || t.participants.empty()) continue;
      const std::string& proposer = t.participants.front();
      // A person's own suggestion waits for them only when an agent made it.
      if (src.self.contains(proposer) && t.via.empty()) continue;
      if (!decides) decides = Decides(src.role(r.path));
      if (!*decides) break;
      Row row{RefOf(note, r, t), note, proposer};
      row.ref.batch = t.batch;
      row.ref.via = t.via;
      rows.push_back(std::move(row));
    }
  }
  return Kept(std::move(rows), src);
}

std::vector<CommentRef> BatchIn(const RecordMap& records, const std::string& batch) {
  std::vector<CommentRef> out;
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
  auto self = std::make_shared<std::optional<std::set<std::string>>>();
  VaultContext& cx = cx_;
  Notifier& notifier = Notifier::Of(vault_);
  return [&cx, &notifier, self](const std::string& path) -> CommentCounts {
    std::optional<vsync::NoteID> note = cx.index.IDForPath(path);
    std::optional<NoteRecord> rec = note ? cx.states.Get(*note) : std::nullopt;
    if (!rec || rec->threads.empty()) return {};
    const bool any_open = std::any_of(rec->threads.begin(), rec->threads.end(),
                                      [](const ThreadRecord& t) { return t.open; });
    if (any_open && !*self) *self = notifier.SelfIDs();
    return CountsOf(*rec, self->value_or(std::set<std::string>{}));
  };
}

}  // namespace tavry::reconcile

#include "reconcile/coordinator/notices/comment_news.h"

#include <algorithm>

namespace tavry::reconcile {

NoteSnap SnapOf(const NoteRecord& record) {
  NoteSnap snap;
  snap.body = record.body_hash;
  for (const ThreadRecord& t : record.threads) {
    snap.threads[t.id] = ThreadSnap{t.count, t.participants};
  }
  return snap;
}

bool AnyOf(const std::vector<std::string>& ids, const std::set<std::string>& self) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return self.count(id); });
}

bool MentionsAny(const NoteRecord& record, const std::set<std::string>& self) {
  return AnyOf(record.mentions, self);
}

namespace {

// Keeps the newer of the two; the one met first wins a tie.
void KeepNewest(std::optional<ThreadRecord>& best, const ThreadRecord& t) {
  if (!best || t.last_at > best->last_at) best = t;
}

}  // namespace

CommentNews NewsIn(const NoteRecord& record, const NoteSnap& before,
                   const std::set<std::string>& self, const std::set<std::string>& others) {
  CommentNews news;
  for (const ThreadRecord& t : record.threads) {
    if (t.count == 0 && !t.suggestion) continue;
    if (self.count(t.last_by) || !others.count(t.last_by)) continue;
    auto known = before.threads.find(t.id);
    if (known == before.threads.end()) {
      KeepNewest(news.fresh, t);
    } else if (AnyOf(known->second.participants, self) && t.count > known->second.count) {
      KeepNewest(news.reply, t);
    }
  }
  return news;
}

namespace {

// The newest thread whose live comments mention this person; "" for none.
std::string MentioningThread(const NoteRecord& record, const std::set<std::string>& self) {
  const ThreadRecord* best = nullptr;
  for (const ThreadRecord& t : record.threads) {
    if (AnyOf(t.mentions, self) && (best == nullptr || t.last_at > best->last_at)) best = &t;
  }
  return best ? best->id : "";
}

}  // namespace

std::optional<NoticeChoice> ChooseNotice(const NoteNews& n) {
  if (MentionsAny(n.record, n.self) && !n.was_mentioned) {
    return NoticeChoice{"mention", MentioningThread(n.record, n.self), n.others};
  }
  if (n.news.reply) return NoticeChoice{"reply", n.news.reply->id, {n.news.reply->last_by}};
  if (n.news.fresh) {
    if (!n.watched) return std::nullopt;
    const ThreadRecord& t = *n.news.fresh;
    return NoticeChoice{t.suggestion ? "suggestion" : "comment", t.id, {t.last_by}};
  }
  const bool body_changed = !n.before || n.before->body != n.record.body_hash;
  if (!n.watched || !body_changed) return std::nullopt;
  return NoticeChoice{"watched", "", n.others};
}

std::string ShortID(const std::string& id) {
  if (id.size() < 8) return id;
  return id.substr(0, 4) + " " + id.substr(4, 4);
}

std::string ShownName(const std::string& name, const std::string& id) {
  if (name.empty()) return ShortID(id);
  return name + " (" + ShortID(id) + ")";
}

}  // namespace tavry::reconcile

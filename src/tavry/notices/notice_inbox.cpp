#include "tavry/notices/notice_inbox.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "base/hex_digit.h"
#include "base/mutex.h"

namespace tavry {
namespace {

using appshell::Json;

std::string StringAt(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t IntAt(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

}  // namespace

Json ToJson(const Notice& n) {
  Json j = Json::object();
  j["kind"] = n.kind;
  j["key"] = n.key;
  if (!n.note.empty()) j["note"] = n.note;
  if (!n.title.empty()) j["title"] = n.title;
  if (!n.by.empty()) j["by"] = n.by;
  j["at"] = n.at;
  j["count"] = n.count;
  if (!n.thread.empty()) j["thread"] = n.thread;
  if (!n.via.empty()) j["via"] = n.via;
  if (n.changed != 0) j["changed"] = n.changed;
  return j;
}

Notice NoticeFromJson(const Json& j) {
  Notice n;
  if (!j.is_object()) return n;
  n.kind = StringAt(j, "kind");
  n.key = StringAt(j, "key");
  n.note = StringAt(j, "note");
  n.title = StringAt(j, "title");
  if (auto by = j.find("by"); by != j.end() && by->is_array()) {
    for (const Json& name : *by) {
      if (name.is_string()) n.by.push_back(name.get<std::string>());
    }
  }
  n.at = IntAt(j, "at");
  n.count = IntAt(j, "count");
  n.thread = StringAt(j, "thread");
  n.via = StringAt(j, "via");
  n.changed = IntAt(j, "changed");
  return n;
}

bool PassesLevel(const std::string& kind, const std::string& level) {
  if (kind == "alert") return true;
  if (kind == "reply" || kind == "share" || kind == "mention" || kind == "joined") {
    return level != "off";
  }
  return level != "off" && level != "mentions";
}

bool IsNoteIdHex(const std::string& text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return base::HexDigitValue(c) >= 0; });
}

void NoticeInbox::Raise(std::vector<Notice> notices) {
  std::stable_sort(notices.begin(), notices.end(),
                   [](const Notice& a, const Notice& b) { return a.at < b.at; });
  {
    base::MutexLock lock(mu_);
    std::erase_if(notices, [&](const Notice& n) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      return !shown_.empty() && n.note == shown_;
    });
    if (notices.empty()) return;
    for (const Notice& n : notices) {
      std::erase_if(notices_, [&](const Notice& old) { return old.key == n.key; });
      notices_.push_back(n);
    }
  }
  inbox_hook_();
  auto level_fn = level_.Get();
  const std::string level = level_fn ? (*level_fn)() : "all";
  std::erase_if(notices, [&](const Notice& n) { return !PassesLevel(n.kind, level); });
  if (!notices.empty()) notice_hook_(notices);
}

std::vector<Notice> NoticeInbox::Notices() const {
  base::MutexLock lock(mu_);
  std::vector<Notice> out;
  for (const Notice& n : notices_) {
    if (n.note.empty() || IsNoteIdHex(n.note)) out.push_back(n);
  }
  return out;
}

size_t NoticeInbox::Size() const { return Notices().size(); }

void NoticeInbox::RemoveIf(const std::function<bool(const Notice&)>& pred) {
  size_t removed;
  {
    base::MutexLock lock(mu_);
    removed = std::erase_if(notices_, pred);
  }
  if (removed > 0) inbox_hook_();
}

void NoticeInbox::MarkSeen(const std::string& key) {
  RemoveIf([&](const Notice& n) { return n.key == key; });
}

void NoticeInbox::MarkFolderSeen(const std::string& folder,
                                 const std::function<std::string(const std::string&)>& path_of) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  RemoveIf([&](const Notice& n) {
    if (n.note.empty()) return false;
    std::string path = path_of(n.note);
    return !path.empty() && path.compare(0, prefix.size(), prefix) == 0;
  });
}

std::string NoticeInbox::ShowingNote(const std::string& note) {
  std::string thread;
  {
    base::MutexLock lock(mu_);
    shown_ = note;
  }
  if (note.empty()) return thread;
  RemoveIf([&](const Notice& n) {
    if (n.note != note) return false;
    if (thread.empty()) thread = n.thread;
    return true;
  });
  return thread;
}

void NoticeInbox::MarkAllSeen() {
  RemoveIf([](const Notice&) { return true; });
}

std::shared_ptr<NoticeInbox> InboxOf(const std::string& root) {
  // Never destroyed: tasks still running at exit may ask for an inbox.
  static auto* mu = new std::mutex;
  static auto* inboxes = new std::map<std::string, std::shared_ptr<NoticeInbox>>;
  std::lock_guard<std::mutex> lock(*mu);
  auto& slot = (*inboxes)[root];
  if (!slot) slot = std::make_shared<NoticeInbox>();
  return slot;
}

}  // namespace tavry

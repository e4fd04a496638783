#include "reconcile/coordinator/notices/notice.h"

#include <algorithm>
#include <limits>

#include "base/json_writer.h"

namespace tavry::reconcile {
namespace {

using nlohmann::json;

std::string TextAt(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t IntAt(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

std::vector<std::string> TextsAt(const json& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end()) return out;
  // An older form kept a single client as text.
  if (it->is_string()) {
    if (!it->get_ref<const std::string&>().empty()) out.push_back(it->get<std::string>());
    return out;
  }
  if (!it->is_array()) return out;
  for (const json& e : *it) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

// Counts come from files and peers: a sum never wraps.
int64_t AddCounts(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) {
    return std::numeric_limits<int64_t>::max();
  }
  return a + b;
}

}  // namespace

json NoticeToJson(const Notice& n) {
  json j = json::object();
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

Notice NoticeFromJson(const json& j) {
  Notice n;
  if (!j.is_object()) return n;
  n.kind = TextAt(j, "kind");
  n.key = TextAt(j, "key");
  n.note = TextAt(j, "note");
  n.title = TextAt(j, "title");
  n.by = TextsAt(j, "by");
  n.at = IntAt(j, "at");
  n.count = std::max<int64_t>(1, IntAt(j, "count"));
  n.thread = TextAt(j, "thread");
  n.via = TextsAt(j, "via");
  n.changed = IntAt(j, "changed");
  return n;
}

base::Result<std::string> NoticesJson(const std::vector<Notice>& items) {
  // Every filing writes the whole file: straight to text, without a JSON tree between.
  base::JsonWriter w;
  w.BeginArray();
  for (const Notice& n : items) {
    w.BeginObject().Field("kind", n.kind).Field("key", n.key);
    w.FieldUnlessEmpty("note", n.note).FieldUnlessEmpty("title", n.title);
    w.FieldUnlessEmpty("by", n.by).Field("at", n.at).Field("count", n.count);
    w.FieldUnlessEmpty("thread", n.thread).FieldUnlessEmpty("via", n.via);
    w.FieldUnlessEmpty("changed", n.changed).EndObject();
  }
  w.EndArray();
  return w.Finish();
}

std::vector<Notice> ParseNotices(std::string_view text) {
  std::vector<Notice> out;
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_array()) return out;
  for (const json& e : doc) {
    if (out.size() == kInboxLimit) break;
    if (e.is_object()) out.push_back(NoticeFromJson(e));
  }
  return out;
}

void FileNotices(std::vector<Notice>& items, std::vector<Notice> fresh) {
  for (Notice& n : fresh) {
    auto old =
        std::find_if(items.begin(), items.end(), [&](const Notice& o) { return o.key == n.key; });
    if (old != items.end()) {
      n.count = AddCounts(n.count, old->count);
      for (std::string& name : old->by) {
        if (std::find(n.by.begin(), n.by.end(), name) == n.by.end())
          n.by.push_back(std::move(name));
      }
      items.erase(old);
    }
    items.push_back(std::move(n));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Notice& a, const Notice& b) { return a.at > b.at; });
  if (items.size() > kInboxLimit) items.resize(kInboxLimit);
}

bool NoteSweep::operator()(const Notice& n) {
  if (n.note != note) return false;
  mention = mention || n.kind == "mention";
  if (!n.thread.empty() && n.at >= thread_at) {
    thread_at = n.at;
    thread = n.thread;
  }
  return true;
}

std::string ClearKey(const Notice& n) { return n.note.empty() ? n.key : "note:" + n.note; }

int64_t NoticeTime(const Notice& n) { return !n.note.empty() && n.changed != 0 ? n.changed : n.at; }

bool ClearedBy(const Notice& n, const vsync::PersonalState& state) {
  const int64_t t = NoticeTime(n);
  if (state.all_cleared_at != 0 && t <= state.all_cleared_at) return true;
  auto it = state.cleared.find(ClearKey(n));
  return it != state.cleared.end() && t <= it->second.through;
}

}  // namespace tavry::reconcile

/*
 * Turns saved views and navigation state into JSON and back for one vault. Reading has two stages:
 * the Decode functions check the shape of the text without touching the vault, then PersonalViews
 * and CurrentViewState clean views or resolve references to paths under the reader lock. A wrong
 * type under a known key rejects the whole file, while a well-formed item that fails a later check
 * is dropped alone. Writing runs the other way. Readers and writers spell out the JSON keys
 * separately, so a renamed key must change in both.
 */
#include "vault/saved_views.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "base/crypto.h"
#include "base/trim_space.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Error;
using base::Result;
using nlohmann::json;

namespace {

constexpr std::string_view kViewsFile = "savedviews.json";
constexpr std::string_view kStateFile = "viewstate.json";

// The stored forms; a type that does not fit makes the whole file unreadable (nullopt).
template <typename T>
bool Take(const json& obj, const char* key, T& out) {
  auto it = obj.find(key);
  // An absent or null key counts as success and leaves `out` as the caller set it, so defaults
  // must be in place before the call.
  if (it == obj.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else {
    if (!it->is_number_integer()) return false;
    // The parser holds non-negative integers as unsigned, so 9223372036854775808 gets this far and
    // would not fit an int64_t.
    if (it->is_number_unsigned() && it->template get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      return false;
  }
  out = it->template get<T>();
  return true;
}

// Any JSON number, rounded half away from zero; nullopt for anything else or a number no pixel
// count can hold.
std::optional<int64_t> Pixels(const json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      return std::nullopt;
    return v.get<int64_t>();
  }
  if (!v.is_number_float()) return std::nullopt;
  double d = std::round(v.get<double>());
  // The bounds sit just inside the int64_t range, about 9.22e18, because casting a double outside
  // it is undefined behaviour. By now 120.5 has become 121 and -0.5 has become -1.
  if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<std::vector<Ref>> Refs(const json& obj, const char* key) {
  std::vector<Ref> out;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return std::nullopt;
  for (const auto& item : *it) {
    auto ref = localsettings::DecodeRef(item, key);
    if (!ref.ok()) return std::nullopt;
    out.push_back(std::move(*ref));
  }
  return out;
}

struct StoredEntry {
  HistoryEntry entry;  // rel unused
  Ref ref;
};

// The file's content before references are resolved. CurrentViewState fills the unused members of
// `state` from `history` and `collapsed`, since only it has the vault's settings at hand.
struct StoredState {
  ViewState state;  // history and tasks_collapsed unused
  std::vector<StoredEntry> history;
  std::vector<Ref> collapsed;
};

std::optional<StoredEntry> DecodeEntry(const json& v) {
  if (!v.is_object()) return std::nullopt;
  StoredEntry out;
  if (!Take(v, "kind", out.entry.kind) || !Take(v, "date", out.entry.date) ||
      !Take(v, "id", out.entry.id)) {
    return std::nullopt;
  }
  if (auto it = v.find("rel"); it != v.end()) {
    auto ref = localsettings::DecodeRef(*it, "rel");
    if (!ref.ok()) return std::nullopt;
    out.ref = std::move(*ref);
  }
  if (auto it = v.find("scroll"); it != v.end() && !it->is_null()) {
    auto px = Pixels(*it);
    if (!px) return std::nullopt;
    out.entry.scroll = *px;
  }
  return out;
}

std::optional<StoredState> DecodeState(std::string_view text) {
  auto j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text parses to a discarded value, which is no object, so it
  // ends here too.
  if (!j.is_object()) return std::nullopt;
  StoredState out;
  // These replace the struct's own defaults of true and -1. A readable file without the keys
  // therefore starts from false and 0, while a missing or unreadable file gives a plain ViewState.
  out.state.all_notes_expanded = false;
  out.state.history_index = 0;
  ViewState& s = out.state;
  if (!Take(j, "allNotesExpanded", s.all_notes_expanded) ||
      !Take(j, "historyIndex", s.history_index) || !Take(j, "tasksHideDone", s.tasks_hide_done) ||
      !Take(j, "tasksMine", s.tasks_mine) || !Take(j, "tasksByDate", s.tasks_by_date)) {
    return std::nullopt;
  }
  auto collapsed = Refs(j, "tasksCollapsed");
  if (!collapsed) return std::nullopt;
  out.collapsed = std::move(*collapsed);
  if (auto it = j.find("history"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& item : *it) {
      auto entry = DecodeEntry(item);
      if (!entry) return std::nullopt;
      out.history.push_back(std::move(*entry));
    }
  }
  return out;
}

std::optional<std::vector<SavedView>> DecodeViews(std::string_view text) {
  auto j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  std::vector<SavedView> out;
  auto it = j.find("views");
  if (it == j.end() || it->is_null()) return out;
  if (!it->is_array()) return std::nullopt;
  for (const auto& item : *it) {
    SavedView v;
    if (!item.is_object() || !Take(item, "id", v.id) || !Take(item, "name", v.name) ||
        !Take(item, "query", v.query) || !Take(item, "shared", v.shared)) {
      return std::nullopt;
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

// SetPersonalViews stores views in this form with `shared` already false, so that key does not
// reach the file.
void WriteJson(base::JsonWriter& w, const SavedView& v) {
  w.BeginObject().Field("id", v.id).Field("name", v.name).Field("query", v.query);
  w.FieldUnlessEmpty("shared", v.shared).EndObject();
}

// Here `rel` is a plain path; SetViewState writes its entries itself because the file holds a
// reference in that place.
void WriteJson(base::JsonWriter& w, const HistoryEntry& e) {
  w.BeginObject().Field("kind", e.kind);
  w.FieldUnlessEmpty("rel", e.rel).FieldUnlessEmpty("date", e.date).FieldUnlessEmpty("id", e.id);
  w.Field("scroll", e.scroll).EndObject();
}

void WriteJson(base::JsonWriter& w, const ViewState& s) {
  w.BeginObject()
      .Field("allNotesExpanded", s.all_notes_expanded)
      .Field("history", s.history)
      .Field("historyIndex", s.history_index);
  w.FieldUnlessEmpty("tasksCollapsed", s.tasks_collapsed)
      .FieldUnlessEmpty("tasksHideDone", s.tasks_hide_done)
      .FieldUnlessEmpty("tasksMine", s.tasks_mine)
      .FieldUnlessEmpty("tasksByDate", s.tasks_by_date)
      .EndObject();
}

std::string NewSavedViewID() {
  std::array<uint8_t, 8> bytes;
  base::RandomBytes(bytes);
  return base::Hex(bytes);
}

Result<SavedView> CleanSavedView(const SavedView& view) {
  SavedView out = view;
  // Trimming comes before the checks, so a name of blanks counts as empty and outer spaces do not
  // use up the limits. The id is checked as given, and sizes are bytes, so an accented letter in
  // UTF-8 takes two or more.
  out.name = base::TrimSpace(view.name);
  out.query = base::TrimSpace(view.query);
  if (out.id.empty() || out.id.size() > 64) return Error::New("a saved view needs an id");
  if (out.name.empty()) return Error::New("a saved view needs a name");
  if (out.name.size() > 120) return Error::New("the name is too long");
  if (out.query.size() > 1000) return Error::New("the query is too long");
  return out;
}

std::vector<SavedView> ViewStore::PersonalViews() const {
  base::ReaderLock lock(vault_.mu_);
  auto text = vault_.ReadState(kViewsFile);
  if (!text.ok()) return {};
  auto stored = DecodeViews(*text);
  if (!stored) return {};
  std::vector<SavedView> out;
  for (const auto& v : *stored) {
    auto clean = CleanSavedView(v);
    // Only the failing view is lost here. Ids are not compared, so two stored views with one id
    // are both returned.
    if (!clean.ok()) continue;
    clean->shared = false;
    out.push_back(std::move(*clean));
  }
  return out;
}

Result<void> ViewStore::SetPersonalViews(const std::vector<SavedView>& views) {
  std::vector<SavedView> kept;
  std::set<std::string> ids;
  for (const auto& v : views) {
    TAVRY_ASSIGN_OR_RETURN(SavedView clean, CleanSavedView(v));
    // Cleaning runs before this test, so a repeated id with an invalid name still fails the whole
    // call.
    if (!ids.insert(clean.id).second) continue;
    clean.shared = false;
    kept.push_back(std::move(clean));
  }
  base::JsonWriter w("  ");
  w.BeginObject().Field("views", kept).EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  base::WriterLock lock(vault_.mu_);
  return vault_.WriteState(kViewsFile, text, 0600);
}

ViewState ViewStore::CurrentViewState() const {
  base::ReaderLock lock(vault_.mu_);
  auto text = vault_.ReadState(kStateFile);
  if (!text.ok()) return {};
  auto stored = DecodeState(*text);
  if (!stored) return {};
  ViewState out = stored->state;
  out.tasks_collapsed = vault_.settings().PathsOf(stored->collapsed);
  for (size_t i = 0; i < stored->history.size(); i++) {
    HistoryEntry e = stored->history[i].entry;
    e.rel = vault_.settings().PathOf(stored->history[i].ref);
    // A note or folder entry is useless without its path. Other kinds, such as a search, may have
    // no path to begin with and stay.
    if ((e.kind == "note" || e.kind == "folder") && e.rel.empty()) {
      if (out.history_index >= static_cast<int64_t>(i)) out.history_index--;
      continue;
    }
    out.history.push_back(std::move(e));
  }
  int64_t kept = static_cast<int64_t>(out.history.size());
  // With nothing kept this gives -1, no current entry. The text {} takes that way: its missing
  // index reads as 0, and 0 >= 0 brings it to -1.
  if (out.history_index >= kept) out.history_index = kept - 1;
  return out;
}

Result<void> ViewStore::SetViewState(const ViewState& state) {
  // Held from the start, unlike in SetPersonalViews, because RefFor and RefsFor use the vault's
  // settings while the text is built.
  base::WriterLock lock(vault_.mu_);
  base::JsonWriter w("  ");
  w.BeginObject().Field("allNotesExpanded", state.all_notes_expanded).Key("history").BeginArray();
  for (const auto& e : state.history) {
    w.BeginObject().Field("kind", e.kind).Field("rel", vault_.settings().RefFor(e.rel));
    w.FieldUnlessEmpty("date", e.date).FieldUnlessEmpty("id", e.id);
    w.Field("scroll", e.scroll).EndObject();
  }
  w.EndArray().Field("historyIndex", state.history_index);
  w.FieldUnlessEmpty("tasksCollapsed", vault_.settings().RefsFor(state.tasks_collapsed))
      .FieldUnlessEmpty("tasksHideDone", state.tasks_hide_done)
      .FieldUnlessEmpty("tasksMine", state.tasks_mine)
      .FieldUnlessEmpty("tasksByDate", state.tasks_by_date)
      .EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  return vault_.WriteState(kStateFile, text, 0600);
}

}  // namespace tavry::vault

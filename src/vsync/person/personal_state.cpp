/*
 * Merges, filters, prunes and serialises what one person has seen, cleared and dismissed. Merge
 * folds another state in, with one comparison rule for each kind of entry; every rule is strict,
 * so a tie keeps the stored entry and repeating a merge reports no change. Since copies out what
 * is recent by its `at` stamp, while Prune deletes in place. The ReadValue and WriteJson overloads
 * must agree on the short member names, because ParsePersonalState reads what PersonalStateJson
 * writes.
 */
#include "vsync/person/personal_state.h"

#include <algorithm>

#include "base/json_writer.h"
#include "vsync/realm/internal/json_read.h"

namespace tavry::vsync {

namespace {

using internal::Json;
using internal::ReadField;

// Takes every arriving entry that `newer` prefers over the stored one (or that is missing) and
// records its key; std::map keeps the keys in byte order.
template <typename V, typename Newer>
void MergeMap(std::map<std::string, V>& stored, const std::map<std::string, V>& arriving,
              Newer newer, std::vector<std::string>& changed) {
  // One search per entry: states are merged whole, several times a minute.
  for (const auto& [key, value] : arriving) {
    // The lower bound is either the entry itself or the place where a new one belongs, so it
    // doubles as the insertion hint.
    auto it = stored.lower_bound(key);
    if (it != stored.end() && it->first == key) {
      if (!newer(it->second, value)) continue;
      it->second = value;
    } else {
      stored.emplace_hint(it, key, value);
    }
    changed.push_back(key);
  }
}

template <typename V, typename After>
std::map<std::string, V> Filtered(const std::map<std::string, V>& from, After after) {
  std::map<std::string, V> out;
  for (const auto& [key, value] : from) {
    // The source is already in key order, so each kept entry belongs at the end and the hint
    // avoids a search.
    if (after(value)) out.emplace_hint(out.end(), key, value);
  }
  return out;
}

}  // namespace

bool ReadValue(const Json& v, SeenMark& out) {
  return v.is_object() && ReadField(v, "v", out.version) && ReadField(v, "t", out.through) &&
         ReadField(v, "at", out.at);
}

bool ReadValue(const Json& v, Clear& out) {
  return v.is_object() && ReadField(v, "t", out.through) && ReadField(v, "at", out.at);
}

bool ReadValue(const Json& v, Dismissal& out) {
  return v.is_object() && ReadField(v, "at", out.at) && ReadField(v, "g", out.gone);
}

void WriteJson(base::JsonWriter& w, const SeenMark& m) {
  w.BeginObject().Field("v", m.version).Field("t", m.through).Field("at", m.at).EndObject();
}

void WriteJson(base::JsonWriter& w, const Clear& c) {
  w.BeginObject().Field("t", c.through).Field("at", c.at).EndObject();
}

void WriteJson(base::JsonWriter& w, const Dismissal& d) {
  // "g" is written only for an undone dismissal; one still in force reads back with `gone` false.
  w.BeginObject().Field("at", d.at).FieldUnlessEmpty("g", d.gone).EndObject();
}

bool PersonalChange::Any() const {
  return !seen.empty() || !folders.empty() || !cleared.empty() || !dismissed.empty() || all_cleared;
}

bool PersonalState::Empty() const {
  // Zero stands for never having cleared everything.
  return seen.empty() && folders.empty() && cleared.empty() && all_cleared_at == 0 &&
         dismissed.empty();
}

PersonalChange PersonalState::Merge(const PersonalState& other) {
  PersonalChange change;
  MergeMap(
      seen, other.seen,
      [](const SeenMark& s, const SeenMark& a) {
        // The mark that reaches further wins, whatever its time; `at` only settles ties. Against a
        // stored {through 10, at 100}, an arriving {10, 101} is taken along with its version, but
        // {9, 500} is not.
        return s.through < a.through || (s.through == a.through && s.at < a.at);
      },
      change.seen);
  for (const auto& [key, at] : other.folders) {
    auto it = folders.find(key);
    // A stamp of 0 for an unknown folder is therefore neither stored nor reported.
    if (at <= (it == folders.end() ? 0 : it->second)) continue;  // a missing one counts as 0
    folders.insert_or_assign(key, at);
    change.folders.push_back(key);
  }
  MergeMap(
      cleared, other.cleared, [](const Clear& s, const Clear& a) { return s.through < a.through; },
      change.cleared);
  if (other.all_cleared_at > all_cleared_at) {
    all_cleared_at = other.all_cleared_at;
    change.all_cleared = true;
  }
  MergeMap(
      dismissed, other.dismissed,
      [](const Dismissal& s, const Dismissal& a) { return s.at < a.at; }, change.dismissed);
  return change;
}

// The comparison is strict, so an entry stamped exactly `t` is left out. It looks at when a mark
// was made, not at `through`.
PersonalState PersonalState::Since(int64_t t) const {
  PersonalState out;
  out.seen = Filtered(seen, [t](const SeenMark& m) { return m.at > t; });
  out.folders = Filtered(folders, [t](int64_t at) { return at > t; });
  out.cleared = Filtered(cleared, [t](const Clear& c) { return c.at > t; });
  if (all_cleared_at > t) out.all_cleared_at = all_cleared_at;
  out.dismissed = Filtered(dismissed, [t](const Dismissal& d) { return d.at > t; });
  return out;
}

// Removal leaves no trace, so an old copy arriving in a later Merge counts as missing here and is
// taken again.
void PersonalState::Prune(int64_t now, const std::function<bool(std::string_view)>& gone) {
  const int64_t cutoff = now - kPersonalKeepMs;
  // Without a `gone` function no note counts as gone, and only the age and all-cleared rules
  // apply.
  auto is_gone = [&](std::string_view note) { return gone && gone(note); };
  std::erase_if(seen, [&](const auto& e) { return e.second.at < cutoff || is_gone(e.first); });
  std::erase_if(folders, [&](const auto& e) { return e.second < cutoff; });
  std::erase_if(cleared, [&](const auto& e) {
    const auto& [key, clear] = e;
    // Such a clear is already covered by clearing everything: with all_cleared_at 7, one through 7
    // goes and one through 9 stays.
    if (clear.at < cutoff || clear.through <= all_cleared_at) return true;
    // The prefix is 5 characters long, and the size test makes sure something follows it. Keys of
    // other notices are never passed to `gone`.
    return key.size() > 5 && key.starts_with("note:") && is_gone(std::string_view(key).substr(5));
  });
  std::erase_if(dismissed, [&](const auto& e) {
    const auto& [key, dismissal] = e;
    if (dismissal.gone && dismissal.at < cutoff) return true;
    // Two 32-digit ids and the colon make 65 characters, with the second id starting at 33. A key
    // of another length is not split, which also keeps substr in range.
    return key.size() == 65 && (is_gone(std::string_view(key).substr(0, 32)) ||
                                is_gone(std::string_view(key).substr(33, 32)));
  });
}

base::Result<std::string> PersonalStateJson(const PersonalState& state) {
  base::JsonWriter w;
  w.BeginObject();
  w.FieldUnlessEmpty("s", state.seen).FieldUnlessEmpty("f", state.folders);
  w.FieldUnlessEmpty("c", state.cleared).FieldUnlessEmpty("a", state.all_cleared_at);
  w.FieldUnlessEmpty("d", state.dismissed);
  w.EndObject();
  return w.Finish();
}

base::Result<PersonalState> ParsePersonalState(std::string_view json) {
  std::optional<Json> obj = internal::ParseObject(json);
  PersonalState state;
  // The first member that cannot be read ends the chain, and the partly filled state is dropped
  // with the error.
  if (!obj || !ReadField(*obj, "s", state.seen) || !ReadField(*obj, "f", state.folders) ||
      !ReadField(*obj, "c", state.cleared) || !ReadField(*obj, "a", state.all_cleared_at) ||
      !ReadField(*obj, "d", state.dismissed)) {
    return ErrNotPersonalState;
  }
  return state;
}

}  // namespace tavry::vsync

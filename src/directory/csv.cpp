#include "directory/csv.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/quote.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "directory/internal/csv_records.h"
#include "directory/internal/text.h"

namespace tavry::directory {
namespace {

using internal::Invalid;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The columns read, in the order of `kColumnNames`.
enum Column : size_t { kId, kLogin, kEmail, kName, kActive, kGroups, kColumns };
constexpr std::array<std::string_view, kColumns> kColumnNames = {"id",   "login",  "email",
                                                                 "name", "active", "groups"};
constexpr size_t kAbsent = static_cast<size_t>(-1);

// A cell without white space around it, as base::TrimSpace gives it; most cells begin and end
// with a printable ASCII byte and need no decoding.
std::string_view Trim(std::string_view cell) {
  auto plain = [](char c) { return c > ' ' && c < 0x7f; };
  if (!cell.empty() && plain(cell.front()) && plain(cell.back())) return cell;
  return base::TrimSpace(cell);
}

// The cells of one record in the columns read: trimmed, empty when missing.
struct Cells {
  std::array<std::string_view, kColumns> cell;
  std::array<std::string, kColumns> kept;  // the bytes of cells that were quoted
  size_t fields = 0;
  bool first_blank = false;
};

base::Result<std::array<size_t, kColumns>> ReadHeader(internal::CsvRecords& in) {
  std::array<size_t, kColumns> at;
  at.fill(kAbsent);
  std::string_view field;
  for (size_t i = 0; in.NextField(field); ++i) {
    std::string name = base::ToLower(base::TrimSpace(field));
    for (size_t c = 0; c < kColumns; ++c) {
      if (name == kColumnNames[c]) at[c] = i;
    }
  }
  if (in.error()) return Invalid(in.error()->Text());
  if (at[kId] == kAbsent) return Invalid("no " + base::Quote("id") + " column in the header");
  return at;
}

// Reads the record's fields, keeping those of the columns read. A field the reader unquoted
// lives in its buffer only until the next field, so such a cell is copied.
bool ReadCells(internal::CsvRecords& in, const std::array<size_t, kColumns>& at, Cells& out) {
  out.cell.fill({});
  out.fields = 0;
  std::string_view field;
  for (size_t i = 0; in.NextField(field); ++i) {
    if (i == 0) out.first_blank = Trim(field).empty();
    ++out.fields;
    for (size_t c = 0; c < kColumns; ++c) {
      if (at[c] != i) continue;
      out.cell[c] = Trim(field);
      if (in.field_was_quoted()) {
        out.kept[c].assign(out.cell[c]);
        out.cell[c] = out.kept[c];
      }
    }
  }
  return !in.error().has_value();
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Equal but for the case of ASCII letters. REQUIRES: `word` is lower-case.
bool SameWord(std::string_view cell, std::string_view word) {
  if (cell.size() != word.size()) return false;
  for (size_t i = 0; i < cell.size(); ++i) {
    char c = cell[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// What an "active" cell says, in any case; none for a word outside both lists.
std::optional<bool> ActiveWord(std::string_view cell) {
  static constexpr std::array<std::string_view, 6> kTrue = {"",     "1",      "yes",
                                                            "true", "active", "enabled"};
  static constexpr std::array<std::string_view, 5> kFalse = {"0", "no", "false", "disabled",
                                                             "inactive"};
  std::string lowered;
  if (!IsAscii(cell)) {
    lowered = base::ToLower(cell);
    cell = lowered;
  }
  for (std::string_view w : kTrue) {
    if (SameWord(cell, w)) return true;
  }
  for (std::string_view w : kFalse) {
    if (SameWord(cell, w)) return false;
  }
  return std::nullopt;
}

// The groups in order of first appearance, each collecting its members.
class GroupCollector {
 public:
  void Add(std::string_view cell, const std::string& person) {
    while (!cell.empty()) {
      size_t semi = cell.find(';');
      std::string_view part = Trim(cell.substr(0, semi));
      cell = semi == std::string_view::npos ? std::string_view() : cell.substr(semi + 1);
      if (part.empty()) continue;
      // This abseil's string_view is its own type, so lookups by a view go through it.
      auto it = index_.find(absl::string_view(part.data(), part.size()));
      if (it == index_.end()) {
        it = index_.emplace(std::string(part), groups_.size()).first;
        groups_.push_back({std::string(part), std::string(part), {}});
      }
      groups_[it->second].members.push_back(person);
    }
  }
  std::vector<Group> Take() { return std::move(groups_); }

 private:
  absl::flat_hash_map<std::string, size_t> index_;
  std::vector<Group> groups_;
};

// The number of line breaks, which no count of records passes.
size_t RecordsAtMost(std::string_view text) {
  size_t n = 0;
  for (const char* at = text.data(); at != text.data() + text.size(); ++n) {
    at = static_cast<const char*>(std::memchr(at, '\n', text.data() + text.size() - at));
    if (at == nullptr) break;
    ++at;
  }
  return n;
}

}  // namespace

base::Result<Snapshot> ParseCSV(std::string_view text) {
  if (text.size() > kMaxCsvBytes) return Invalid("the text is over 16 MiB");
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  internal::CsvRecords in(text);
  if (!in.NextRecord()) {
    if (in.error()) return Invalid(in.error()->Text());
    return Invalid("empty file");
  }
  TAVRY_ASSIGN_OR_RETURN(auto columns, ReadHeader(in));

  Snapshot snap{"csv", {}, {}};
  snap.people.reserve(std::min(RecordsAtMost(text), kMaxPeople));
  GroupCollector groups;
  Cells cells;
  for (size_t line = 2; in.NextRecord(); ++line) {
    if (!ReadCells(in, columns, cells)) break;
    if (cells.fields == 0 || (cells.fields == 1 && cells.first_blank)) continue;
    std::string_view id = cells.cell[kId];
    if (id.empty()) return Invalid(fmt::format("line {} has no id", line));
    std::string_view active_cell = cells.cell[kActive];
    std::optional<bool> active = ActiveWord(active_cell);
    if (!active)
      return Invalid(fmt::format("line {}: active is {}", line, base::Quote(active_cell)));
    if (snap.people.size() == kMaxPeople) return internal::TooManyPeople(ErrInvalidSnapshot);
    std::string_view login = internal::FirstNonEmpty({cells.cell[kLogin], id});
    snap.people.push_back({std::string(id), std::string(login), std::string(cells.cell[kEmail]),
                           std::string(internal::FirstNonEmpty({cells.cell[kName], login})),
                           *active});
    groups.Add(cells.cell[kGroups], snap.people.back().id);
  }
  if (in.error()) return Invalid(in.error()->Text());
  snap.groups = groups.Take();
  TAVRY_RETURN_IF_ERROR(Validate(snap));
  return snap;
}

}  // namespace tavry::directory

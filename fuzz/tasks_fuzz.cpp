// Arbitrary notes through the task scanner and every edit. Input: an operation byte, an ordinal
// byte, a flag byte, then the edit's argument up to a NUL, then the note.
//
// Checks: nothing crashes; the task list is written as valid JSON; the compact JSON form of each
// task reads back as written (invalid UTF-8 replaced) and restores the task; an edit that
// succeeds leaves every line but the task's own byte for byte (checking may add one line just
// above it), keeps every other task, and leaves the edited task where the caller expects it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "tasks/json.h"
#include "tasks/tasks.h"

namespace {

using tavry::tasks::Task;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Byte offsets of the start and end of line `line`.
std::pair<size_t, size_t> LineBounds(std::string_view note, size_t line) {
  size_t begin = 0;
  for (size_t i = 0; i < line; i++) begin = note.find('\n', begin) + 1;
  size_t end = note.find('\n', begin);
  return {begin, end == std::string_view::npos ? note.size() : end};
}

// The new text keeps every byte outside the task's line, and the line itself became at most
// `max_lines` lines.
void CheckOtherLinesKept(std::string_view before, std::string_view after, size_t line,
                         size_t max_lines) {
  auto [begin, end] = LineBounds(before, line);
  const std::string_view head = before.substr(0, begin);
  const std::string_view tail = before.substr(end);
  Check(after.size() >= head.size() + tail.size());
  Check(after.substr(0, head.size()) == head);
  Check(after.substr(after.size() - tail.size()) == tail);
  const std::string_view middle =
      after.substr(head.size(), after.size() - head.size() - tail.size());
  size_t breaks = 0;
  for (char c : middle) breaks += c == '\n';
  Check(breaks < max_lines);
}

void CheckEdit(std::string_view note, const std::vector<Task>& before, size_t ordinal,
               const tavry::base::Result<tavry::tasks::Edit>& edit, size_t max_lines) {
  if (!edit.ok()) return;
  if (!edit->changed) {
    Check(edit->text == note);
    return;
  }
  CheckOtherLinesKept(note, edit->text, before[ordinal].line, max_lines);
  const std::vector<Task> after = tavry::tasks::Parse(edit->text);
  const size_t added = after.size() - before.size();
  Check(after.size() >= before.size() && added < max_lines);
  for (size_t i = 0; i < before.size(); i++) {
    if (i == ordinal) continue;
    const Task& a = after[i < ordinal ? i : i + added];
    Check(a.text == before[i].text && a.checked == before[i].checked &&
          a.line == before[i].line + (i < ordinal ? 0 : added));
  }
}

template <typename T>
std::string Written(const T& v) {
  tavry::base::JsonWriter w;
  w.Value(v);
  auto text = w.Finish();
  Check(text.ok());
  return *text;
}

// `s` with each invalid UTF-8 byte replaced by U+FFFD, as the JSON writer writes it.
std::string Replaced(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const tavry::base::DecodedRune d = tavry::base::DecodeRune(s, i);
    tavry::base::AppendRune(out, d.rune);
    i += d.width;
  }
  return out;
}

// Each task's Stored form written and read back (its text with invalid bytes replaced), and
// restored.
void CheckStoredRoundTrip(const std::vector<Task>& tasks) {
  std::vector<tavry::tasks::Stored> stored;
  for (const Task& t : tasks) {
    const tavry::tasks::Stored s{t.line, t.indent, t.checked, t.text};
    auto back = tavry::tasks::StoredFromJson(nlohmann::json::parse(Written(s)));
    Check(back.ok() && back->line == s.line && back->indent == s.indent &&
          back->checked == s.checked && back->text == Replaced(s.text));
    stored.push_back(s);
  }
  Check(tavry::tasks::Restore(stored) == tasks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t op = data[0];
  const uint8_t pick = data[1];
  const bool flag = data[2] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  const size_t nul = rest.find('\0');
  const std::string_view arg = nul == std::string_view::npos ? "" : rest.substr(0, nul);
  const std::string_view note = nul == std::string_view::npos ? rest : rest.substr(nul + 1);

  const std::vector<Task> tasks = tavry::tasks::Parse(note);
  Check(nlohmann::json::accept(Written(tasks)));
  CheckStoredRoundTrip(tasks);
  if (tasks.empty()) return 0;
  const size_t ordinal = pick % tasks.size();
  const std::string& text = tasks[ordinal].text;
  static const char* const kKeys[] = {"due", "do", "every", "priority", "status"};

  switch (op % 5) {
    case 0:
      CheckEdit(note, tasks, ordinal, tavry::tasks::SetChecked(note, ordinal, text, flag), 2);
      break;
    case 1:
      CheckEdit(note, tasks, ordinal, tavry::tasks::SetText(note, ordinal, text, arg), 1);
      break;
    case 2:
      CheckEdit(note, tasks, ordinal,
                tavry::tasks::SetAttr(note, ordinal, text, kKeys[(op / 5) % 5], arg), 1);
      break;
    case 3: {
      Check(!tavry::tasks::SetChecked(note, ordinal, std::string(text) + "x", flag).ok());
      Check(!tavry::tasks::SetText(note, -1, text, arg).ok());
      break;
    }
    default: {
      for (const tavry::tasks::Carry& carry : tavry::tasks::Carryable(note)) {
        Check(!tasks[carry.ordinal].checked && tasks[carry.ordinal].text == carry.text);
        auto taken =
            tavry::tasks::Take(note, static_cast<int64_t>(carry.ordinal), carry.text, carry.block);
        Check(taken.ok() && taken->block == carry.block && taken->text.size() < note.size());
      }
      break;
    }
  }
  return 0;
}

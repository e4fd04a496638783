// The tests a parsed query makes of a note's path, update time and text.
#include "base/path.h"
#include "textindex/fold.h"
#include "textindex/plain_text.h"
#include "vaultsearch/internal/text.h"
#include "vaultsearch/query.h"

namespace tavry::vaultsearch {
namespace {

// Both arguments must be folded and `folder` must not be empty. The test for "/" keeps "ab/x.md"
// out of folder "a", and a folder counts as lying in itself.
bool InFolder(std::string_view folded_path, std::string_view folder) {
  return folded_path == folder ||
         (folded_path.starts_with(folder) && folded_path.size() > folder.size() &&
          folded_path[folder.size()] == '/');
}

}  // namespace

bool UnderAny(std::string_view path, const std::vector<std::string>& folders) {
  std::string folded = textindex::Fold(path);  // ASCII paths only have A-Z lowered
  for (const std::string& f : folders) {
    // The root entry matches top-level paths, not the whole vault: "root.md" passes and "a/b.md"
    // does not.
    if (f.empty() ? path.find('/') == std::string_view::npos : InFolder(folded, f)) return true;
  }
  return false;
}

bool ParsedQuery::Keep(std::string_view path, bool is_folder, std::optional<int64_t> modified_ms,
                       int64_t now_ms) const {
  if (kind != KindFilter::kAny) {
    if (is_folder) return false;
    // Whatever does not end in .svg, in any case, counts as a note.
    bool whiteboard = internal::Lower(base::ExtPath(path)) == ".svg";
    if (whiteboard != (kind == KindFilter::kWhiteboards)) return false;
  }
  if (!in.empty() && !UnderAny(path, in)) return false;
  if (updated) {
    if (!modified_ms) return false;
    int64_t age;
    // A very old time such as INT64_MIN overflows the subtraction; the age is then clamped to the
    // far end on the same side. A time in the future gives a negative age, which counts as within
    // the span.
    if (__builtin_sub_overflow(now_ms, *modified_ms, &age))
      age = *modified_ms > now_ms ? INT64_MIN : INT64_MAX;
    // An age equal to the span is within it: a note exactly 2h old passes `updated:2h` and fails
    // `updated:>2h`.
    if (updated->within ? age > updated->dur_ms : age <= updated->dur_ms) return false;
  }
  return true;
}

bool ParsedQuery::AsksFor(std::string_view folder) const {
  if (folder.empty()) return false;
  std::string f = textindex::Fold(folder);
  for (const std::string& entry : in) {
    // The roles are swapped compared with UnderAny: the `in` entry is the path and the argument
    // the folder, so `in:Templates/Daily` asks for "templates".
    if (InFolder(entry, f)) return true;
  }
  return false;
}

bool ParsedQuery::HasPhrases(std::string_view name, std::string_view body) const {
  // Returning here saves making the body's plain text when there is nothing to look for.
  if (phrases.empty()) return true;
  return HasPhrasesIn(name, textindex::Fold(textindex::PlainText(body)));
}

bool ParsedQuery::HasPhrasesIn(std::string_view name, std::string_view folded_body) const {
  if (phrases.empty()) return true;
  std::string folded_name = textindex::Fold(name);
  std::string joined;  // only a phrase with a line feed may span the name and the body
  for (const std::string& p : phrases) {
    if (p.find('\n') != std::string::npos) {
      // Built once, for the first phrase that needs it. It then holds at least the line feed, so
      // empty means not yet built.
      if (joined.empty()) joined = folded_name + "\n" + std::string(folded_body);
      if (joined.find(p) == std::string::npos) return false;
    } else if (folded_name.find(p) == std::string::npos &&
               folded_body.find(p) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace tavry::vaultsearch

#include "vault/internal/snippets.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/trim_space.h"
#include "vault/internal/link_index.h"

namespace tavry::vault::internal {
namespace {

// Columns of leading blanks, a tab counting 2, and the bytes they take.
std::pair<size_t, size_t> Indent(std::string_view line) {
  size_t cols = 0, bytes = 0;
  while (bytes < line.size() && (line[bytes] == ' ' || line[bytes] == '\t')) {
    cols += line[bytes] == '\t' ? 2 : 1;
    bytes++;
  }
  return {cols, bytes};
}

bool Blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// `line` without up to `cols` columns of leading blanks and without trailing blanks.
std::string_view Dedent(std::string_view line, size_t cols) {
  size_t taken = 0, i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
    size_t w = line[i] == '\t' ? 2 : 1;
    if (taken + w > cols) break;
    taken += w;
    i++;
  }
  line.remove_prefix(i);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

}  // namespace

Snippet SnippetAt(const std::vector<std::string_view>& lines, const std::vector<bool>& fenced, size_t n) {
  static const RE2 kListItem(R"(^([ \t]*)([-*+]|\d+[.)])[ \t]+)");
  std::string_view line = lines[n];
  if (fenced[n] || !RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), kListItem)) {
    return Snippet{std::string(base::TrimSpace(line)), n, n + 1};
  }
  size_t item = Indent(line).first;
  size_t end = n + 1;
  for (size_t j = n + 1; j < lines.size(); j++) {
    if (Blank(lines[j])) continue;
    if (Indent(lines[j]).first <= item) break;
    end = j + 1;
  }
  size_t least = item;
  for (size_t j = n; j < end; j++) {
    if (!Blank(lines[j])) least = std::min(least, Indent(lines[j]).first);
  }
  std::string text;
  for (size_t j = n; j < end; j++) {
    if (j > n) text += '\n';
    text += Dedent(lines[j], least);
  }
  return Snippet{std::move(text), n, end};
}

std::vector<std::string> SnippetsIn(std::string_view text, std::vector<int64_t> lines) {
  std::vector<std::string_view> all = SplitLines(text);
  std::vector<bool> fenced = FenceMask(all);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> out;
  int64_t covered = -1;
  for (int64_t n : lines) {
    if (n <= covered || n < 0 || n >= static_cast<int64_t>(all.size())) continue;
    Snippet s = SnippetAt(all, fenced, static_cast<size_t>(n));
    std::string trimmed(base::TrimSpace(s.text));
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
    covered = static_cast<int64_t>(s.end) - 1;
  }
  return out;
}

}  // namespace tavry::vault::internal

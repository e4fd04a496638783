#include "vault/internal/link_rewrite.h"

#include <absl/strings/ascii.h>

#include <algorithm>

#include "base/markdown_scan.h"
#include "wikilink/internal/masks.h"
#include "wikilink/link.h"

namespace tavry::vault::internal {

namespace {

// Whether `hay` may name `name`: it holds it ignoring ASCII case. Names with other letters are
// always worth resolving, since their case may fold in ways this test does not know.
bool MayName(std::string_view hay, std::string_view name) {
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return true;
  }
  auto eq = [](char a, char b) { return absl::ascii_tolower(a) == absl::ascii_tolower(b); };
  return std::search(hay.begin(), hay.end(), name.begin(), name.end(), eq) != hay.end();
}

bool InSpan(const std::vector<wikilink::internal::ByteRange>& spans, size_t pos) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const auto& s) { return s.start <= pos && pos < s.end; });
}

// One line: "[[", one or more characters other than "[" and "]", "]]", left to right without
// overlap; each scan stops at the first bracket, so the line is read a bounded number of times.
bool RewriteLine(const RenameLinks& r, std::string_view folder_of, std::string_view line,
                 Memo* memo, std::string* out) {
  std::vector<wikilink::internal::ByteRange> code;
  if (line.find('`') != std::string_view::npos) code = wikilink::internal::CodeSpans(line);
  bool changed = false;
  size_t copied = 0;
  for (size_t i = line.find("[["); i != std::string_view::npos; i = line.find("[[", i)) {
    size_t j = i + 2;
    while (j < line.size() && line[j] != '[' && line[j] != ']') j++;
    if (j == i + 2 || line.substr(j, 2) != "]]") {
      i++;
      continue;
    }
    std::string_view inner = line.substr(i + 2, j - i - 2);
    size_t next = j + 2;
    if (!InSpan(code, i) && MayName(inner, r.old_name)) {
      auto hit = ResolveMemo(*r.snap, folder_of, inner, memo);
      if (hit && hit->first == r.old_path) {
        out->append(line.substr(copied, i + 2 - copied));
        out->append(wikilink::ReplaceName(inner, r.new_name, hit->second));
        copied = j;
        changed = true;
      }
    }
    i = next;
  }
  out->append(line.substr(copied));
  return changed;
}

}  // namespace

std::optional<std::string> RewriteLinks(const RenameLinks& r, std::string_view from,
                                        std::string_view body, Memo* memo) {
  if (!MayName(body, r.old_name)) return std::nullopt;
  size_t slash = from.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : from.substr(0, slash);
  std::string out;
  out.reserve(body.size());
  base::FenceState fence;
  bool changed = false;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    end = end == std::string_view::npos ? body.size() : end + 1;
    std::string_view line = body.substr(start, end - start);
    // The fence check reads a line without its LF, or a closing fence would never be seen.
    std::string_view content = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    if (fence.Step(content)) {
      out.append(line);
    } else {
      changed = RewriteLine(r, folder, line, memo, &out) || changed;
    }
    start = end;
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace tavry::vault::internal

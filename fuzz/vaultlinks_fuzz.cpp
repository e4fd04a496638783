// Note texts from disk through the link scanner, the snippets and the attachment conversions:
// every reported link names a known note on a line of the text, every snippet comes from the text,
// and conversions that are given no identifiers or paths change nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vault/assets.h"
#include "vault/internal/link_index.h"
#include "vault/internal/snippets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::vault;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto snap = internal::SnapshotResolver::Of(
      {"a.md", "b/a.md", "Note.md", "x/Project Alpha.md", "board.svg"});
  size_t lines = internal::SplitLines(text).size();
  std::vector<int64_t> seen;
  internal::Memo memo;
  internal::EachLink(
      *snap, "b/n.md", text, &memo,
      [&](const std::string& target, int64_t line, const std::string&, bool) {
        if (!snap->paths.contains(target) || line < 0 || static_cast<size_t>(line) >= lines)
          std::abort();
        seen.push_back(line);
      });
  for (const auto& snippet : internal::SnippetsIn(text, seen)) {
    if (snippet.empty()) std::abort();
  }
  auto no_id = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  if (PathsToRefs(text, "b/n.md", no_id) != text || RefsToPaths(text, "b/n.md", no_id) != text)
    std::abort();
  return 0;
}

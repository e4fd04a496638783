#include "wikilink/internal/tags_in.h"

#include "base/trim_space.h"
#include "base/utf8.h"
#include "wikilink/internal/lines.h"
#include "wikilink/internal/masks.h"
#include "wikilink/tag.h"

namespace tavry::wikilink::internal {
namespace {

// Answers "is byte p masked" for positions that never decrease.
class MaskCursor {
 public:
  explicit MaskCursor(const std::vector<ByteRange>& ranges) : ranges_(ranges) {}

  bool Masked(size_t p) {
    while (next_ < ranges_.size() && ranges_[next_].end <= p) next_++;
    return next_ < ranges_.size() && ranges_[next_].start <= p;
  }

 private:
  const std::vector<ByteRange>& ranges_;
  size_t next_ = 0;
};

bool MayStartTag(std::string_view line, size_t hash) {
  if (hash == 0) return true;
  char32_t before = base::DecodeLastRune(line, hash).rune;
  return before == '(' || base::IsSpace(before);
}

}  // namespace

void TagScanner::Append(std::string_view line, RuneOffset offset, std::vector<Link>& out) {
  size_t hash = line.find('#');
  if (hash == std::string_view::npos) return;
  InlineMasked(line, ticks_, masked_);
  MaskCursor mask(masked_);
  RuneCounter runes(line);
  while (hash != std::string_view::npos) {
    if (mask.Masked(hash) || !MayStartTag(line, hash)) {
      hash = line.find('#', hash + 1);
      continue;
    }
    size_t end = hash + 1;
    while (end < line.size()) {
      auto b = static_cast<unsigned char>(line[end]);
      base::DecodedRune d = b < 0x80 ? base::DecodedRune{b, 1} : base::DecodeRune(line, end);
      if (!IsTagRune(d.rune) || mask.Masked(end)) break;
      end += d.width;
    }
    std::string_view candidate = line.substr(hash, end - hash);
    if (IsTagName(candidate)) {
      Link tag;
      tag.inner = tag.name = std::string(candidate);
      tag.segments.resize(2);
      tag.segments[1] = tag.inner;
      tag.inner_start = offset + runes.At(hash);
      tag.inner_end = offset + runes.At(end);
      tag.tag = true;
      out.push_back(std::move(tag));
    }
    hash = line.find('#', end);
  }
}

}  // namespace tavry::wikilink::internal

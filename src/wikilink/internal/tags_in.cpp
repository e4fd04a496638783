/*
 * Visits the "#" characters of a line in order, tests the character before each, reads the tag
 * characters after it and keeps a run that names a tag. Append stops each read at the next masked
 * range and turns line positions into offsets in the whole text; AnyUnmasked reads without masks
 * and hands each tag to a callback. Both only move forward, which the mask and rune cursors rely
 * on.
 */
#include "wikilink/internal/tags_in.h"

#include "base/trim_space.h"
#include "base/utf8.h"
#include "wikilink/internal/tag_body.h"

namespace tavry::wikilink::internal {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Answers "how far is the line free from byte p on" for positions that never decrease.
class MaskCursor {
 public:
  // Keeps a reference, so `ranges` must outlive the cursor and stay unchanged; it must also be in
  // increasing order.
  MaskCursor(const std::vector<ByteRange>& ranges, size_t line_end)
      : ranges_(ranges), line_end_(line_end) {}

  // The start of the next masked range after an unmasked `p`, else the line end; `p` itself when
  // it is masked.
  size_t FreeUntil(size_t p) {
    while (next_ < ranges_.size() && ranges_[next_].end <= p) next_++;
    if (next_ == ranges_.size()) return line_end_;
    // With one range {4, 9}, p = 2 gives 4 and p = 5 gives 5; p = 9 is past it and gives the line
    // end.
    return ranges_[next_].start <= p ? p : ranges_[next_].start;
  }

 private:
  const std::vector<ByteRange>& ranges_;
  size_t line_end_;
  size_t next_ = 0;
};

bool MayStartTag(std::string_view line, size_t hash) {
  if (hash == 0) return true;
  auto b = static_cast<unsigned char>(line[hash - 1]);
  char32_t before = b < 0x80 ? b : base::DecodeLastRune(line, hash).rune;
  return before == '(' || base::IsSpace(before);
}

}  // namespace

void TagScanner::Append(const LineCursor& cursor, std::vector<LinkSpan>& out) {
  std::string_view line = cursor.text();
  size_t hash = line.find('#');
  if (hash == kNone) return;
  InlineMasked(line, ticks_, masked_);
  MaskCursor mask(masked_, line.size());
  RuneCounter runes(line);
  while (hash != kNone) {
    size_t free_end = mask.FreeUntil(hash);
    // Past this test free_end is at least hash + 1, as ReadTagBody requires.
    if (free_end == hash || !MayStartTag(line, hash)) {
      hash = line.find('#', hash + 1);
      continue;
    }
    TagBody body = ReadTagBody(line, hash + 1, free_end);
    if (NamesTag(line.substr(hash + 1, body.end - hash - 1), body.letter)) {
      base::RuneOffset start{cursor.rune_start() + runes.At(hash)};
      // The added 1 is the "#". In "é #ab" the hash is byte 3 but code point 2, and the counter
      // moves on to byte 6, code point 5.
      runes.Skip(body.end, body.runes + 1);
      out.push_back(LinkSpan{cursor.byte_start() + hash, cursor.byte_start() + body.end, start,
                             start + (body.runes + 1), true, false});
    }
    // body.end is at least hash + 1 even for an empty body, so the loop moves on.
    hash = line.find('#', body.end);
  }
}

bool TagScanner::AnyUnmasked(std::string_view line,
                             const std::function<bool(std::string_view tag)>& wanted) {
  for (size_t hash = line.find('#'); hash != kNone;) {
    if (!MayStartTag(line, hash)) {
      hash = line.find('#', hash + 1);
      continue;
    }
    TagBody body = ReadTagBody(line, hash + 1, line.size());
    std::string_view tag = line.substr(hash, body.end - hash);
    if (NamesTag(tag.substr(1), body.letter) && wanted(tag)) return true;
    hash = line.find('#', body.end);
  }
  return false;
}

}  // namespace tavry::wikilink::internal

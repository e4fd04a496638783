// Person mentions.
#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>

#include "wikilink/internal/lines.h"
#include "wikilink/internal/masks.h"
#include "wikilink/mention.h"

namespace tavry::wikilink {
namespace {

// MentionPattern spells the scheme out again, and the two must change together: text without this
// string is skipped before the pattern runs.
constexpr std::string_view kScheme = "tavry-person:";

// An ASCII pattern run in Latin-1 mode, so that every byte is one character and a byte that is not
// valid UTF-8 stands in a caption as a decoded U+FFFD would.
const RE2& MentionPattern() {
  // Compiled once, on first use, and never destroyed, so it outlives every caller.
  static const RE2* re = [] {
    RE2::Options latin1;
    latin1.set_encoding(RE2::Options::EncodingLatin1);
    return new RE2(R"(\[((?:[^\[\]\\\n]|\\.)*)\]\(tavry-person:([0-9a-f]{32})\))", latin1);
  }();
  return *re;
}

void AppendLineMentions(std::string_view line, RuneOffset offset, std::vector<Mention>& out) {
  const RE2& re = MentionPattern();
  internal::CodeSpanTest code;
  code.Reset(line);
  internal::RuneCounter runes(line);
  re2::StringPiece text(line.data(), line.size());
  re2::StringPiece groups[3];
  // A match is never empty, so `pos` moves forward each round.
  for (size_t pos = 0;
       pos < line.size() && re.Match(text, pos, line.size(), RE2::UNANCHORED, groups, 3);) {
    // The groups point into `line`, so the difference is a byte offset, which `runes` turns into
    // code points.
    size_t start = static_cast<size_t>(groups[0].data() - line.data());
    // Set before the code test, so that a mention in code is stepped over too; it is also the
    // mention's end below.
    pos = start + groups[0].size();
    if (code.Covers(start)) continue;
    Mention m;
    m.id = std::string(groups[2].data(), groups[2].size());
    m.caption = std::string(groups[1].data(), groups[1].size());
    m.start = offset + runes.At(start);
    m.end = offset + runes.At(pos);
    out.push_back(std::move(m));
  }
}

}  // namespace

std::vector<Mention> ParseMentions(std::string_view text) {
  std::vector<Mention> out;
  if (text.find(kScheme) == std::string_view::npos) return out;
  for (internal::LineCursor lines(text); lines.Next();) {
    // Fenced lines are skipped only after Next has read them, as the cursor tracks where the fence
    // closes.
    if (lines.fenced() || lines.text().find(kScheme) == std::string_view::npos) continue;
    AppendLineMentions(lines.text(), RuneOffset{lines.rune_start()}, out);
  }
  return out;
}

std::vector<std::string> MentionedIDs(std::string_view text) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (Mention& m : ParseMentions(text)) {
    // The set takes its own copy first; only then may the id be moved out.
    if (seen.insert(m.id).second) ids.push_back(std::move(m.id));
  }
  return ids;
}

}  // namespace tavry::wikilink

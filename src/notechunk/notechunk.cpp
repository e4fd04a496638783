/*
 * Cuts a text into chunks by passing byte spans through stages: Blocks finds paragraphs, fences
 * and heading lines, Sections groups them under their heading path, Packer joins or splits them to
 * the budget, and NewChunk builds the final text and hash. Spans are offsets into the one text
 * given to Split, and chunk bodies are views into it, so that text must outlive the chunks. The
 * budget is held against the body's pieces; the context put in front is not counted.
 */
#include "notechunk/notechunk.h"

#include "base/trim_space.h"
#include "base/unicode_class.h"

namespace tavry::notechunk {

namespace {

struct Span {
  size_t start;
  size_t end;
};

// `heading` is the path from level 1 down, with an empty string for each level the text skipped.
// The heading lines themselves are not among the blocks.
struct Section {
  std::vector<std::string> heading;
  std::vector<Span> blocks;
};

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The position after the line feed, or `limit` when the line has none before it. For `pos` below
// `limit` the result is past `pos`, which keeps the callers' loops moving.
size_t LineEnd(std::string_view text, size_t pos, size_t limit) {
  size_t lf = text.find('\n', pos);
  return lf == std::string_view::npos || lf >= limit ? limit : lf + 1;
}

// The level and text of a heading line ("#" to "######", a space, the text); level 0 otherwise.
std::pair<int, std::string_view> Heading(std::string_view line) {
  std::string_view t = base::TrimSpace(line);
  size_t marks = 0;
  while (marks < t.size() && t[marks] == '#') marks++;
  // "#tag", seven marks and a bare "#" are all ordinary text. The line is trimmed first, so "# "
  // counts as a bare "#" too.
  if (marks < 1 || marks > 6 || marks >= t.size() || t[marks] != ' ') return {0, {}};
  return {static_cast<int>(marks), base::TrimSpace(t.substr(marks + 1))};
}

std::string_view FenceMarker(std::string_view line) {
  std::string_view t = base::TrimSpace(line);
  if (t.starts_with("```")) return "```";
  if (t.starts_with("~~~")) return "~~~";
  return {};
}

bool Blank(std::string_view line) { return base::TrimSpace(line).empty(); }

size_t CutWhite(std::string_view text, size_t start, size_t end) {
  while (end > start && IsWhite(text[end - 1])) end--;
  return end;
}

std::vector<Span> Blocks(std::string_view text) {
  std::vector<Span> out;
  size_t n = text.size(), pos = 0;
  while (pos < n) {
    size_t le = LineEnd(text, pos, n);
    std::string_view line = text.substr(pos, le - pos);
    if (Blank(line)) {
      pos = le;
      continue;
    }
    size_t end = le;
    if (std::string_view marker = FenceMarker(line); !marker.empty()) {
      // An unclosed fence runs to the end of the text. Blank lines and "#" lines inside a fence
      // stay in its block.
      end = n;
      for (size_t p = le; p < n;) {
        size_t e = LineEnd(text, p, n);
        if (base::TrimSpace(text.substr(p, e - p)).starts_with(marker)) {
          end = e;
          break;
        }
        p = e;
      }
    } else if (Heading(line).first == 0) {
      // A paragraph runs on until a blank line, a fence or a heading. A heading skips this branch
      // and stays a block of one line.
      for (size_t p = le; p < n; p = end) {
        size_t e = LineEnd(text, p, n);
        std::string_view l = text.substr(p, e - p);
        if (Blank(l) || !FenceMarker(l).empty() || Heading(l).first > 0) break;
        end = e;
      }
    }
    // Only trailing white space is cut, and scanning goes on from the uncut `end`. "one\n\ntwo\n"
    // gives [0,3) and [5,8).
    size_t cut = CutWhite(text, pos, end);
    if (cut > pos) out.push_back({pos, cut});
    pos = end;
  }
  return out;
}

std::vector<Section> Sections(std::string_view text, const std::vector<Span>& blocks) {
  std::vector<Section> out;
  std::vector<std::string> stack;
  Section current;
  for (const Span& b : blocks) {
    auto [level, heading] = Heading(text.substr(b.start, b.end - b.start));
    if (level == 0) {
      current.blocks.push_back(b);
      continue;
    }
    // A heading with nothing under it leaves no section, though its text stays on the stack for
    // deeper headings.
    if (!current.blocks.empty()) out.push_back(std::move(current));
    current = Section{};
    // Shrinking forgets deeper headings, growing fills skipped levels with empty strings. "#
    // Garden", "### Beds" gives {"Garden", "", "Beds"}; a following "## Code" gives {"Garden",
    // "Code"}.
    stack.resize(static_cast<size_t>(level));
    stack.back() = std::string(heading);
    current.heading = stack;
  }
  if (!current.blocks.empty()) out.push_back(std::move(current));
  return out;
}

std::string Context(std::string_view title, const std::vector<std::string>& heading) {
  std::string out(title);
  for (const auto& h : heading) {
    // Drops skipped levels and a heading that repeats the title in any case: title "garden" over
    // {"Garden", "", "Beds"} reads "garden > Beds".
    if (h.empty() || base::EqualFold(h, title)) continue;
    if (!out.empty()) out += " > ";
    out += h;
  }
  return out;
}

Chunk NewChunk(std::string_view text, Span span, const std::string& context) {
  Chunk c;
  c.body = text.substr(span.start, span.end - span.start);
  c.start = span.start;
  c.end = span.end;
  c.context = context;
  c.text = context.empty() ? std::string(c.body) : context + "\n\n" + std::string(c.body);
  // The hash covers the context as well, so a new title or heading changes it even when the body
  // stays the same.
  c.hash =
      base::Sha256Of(std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
  return c;
}

// Emits the spans of one section, packed or split to the budget.
class Packer {
 public:
  // Keeps a reference to the counter and a pointer to the output, so both must outlive the Packer.
  Packer(std::string_view text, int64_t budget, const TokenCounter& count, std::vector<Span>* out)
      : text_(text), budget_(budget), count_(count), out_(out) {}

  // `t` is the open group's token sum, and 0 means no group is open. At a budget of 128, three
  // blocks of 50 tokens give one group of 100 and one of 50. White space between blocks becomes
  // part of the body but is not in the sum.
  void Section(const std::vector<Span>& blocks) {
    Span group{0, 0};
    int64_t t = 0;
    for (const Span& b : blocks) {
      int64_t k = count_(Slice(b.start, b.end));
      if (k > budget_) {
        // The open group goes out before the split pieces, which keeps the spans in text order.
        if (t > 0) out_->push_back(group);
        SplitBlock(b);
        t = 0;
        continue;
      }
      if (t > 0 && t + k > budget_) {
        out_->push_back(group);
        t = 0;
      }
      // After a block counted as 0, `t` is still 0, so the next block moves the start past it.
      if (t == 0) group.start = b.start;
      group.end = b.end;
      t += k;
    }
    if (t > 0) out_->push_back(group);
  }

 private:
  std::string_view Slice(size_t a, size_t b) const { return text_.substr(a, b - a); }

  // Callers may pass an empty or all-white range; nothing is emitted then.
  void Emit(size_t a, size_t b) {
    size_t cut = CutWhite(text_, a, b);
    if (cut > a) out_->push_back({a, cut});
  }

  // A piece of `k` tokens at `p` joins the group begun at `*g`, which is emitted first when the
  // piece would take it past the budget.
  void Grow(size_t* g, int64_t* t, size_t p, int64_t k) {
    // With no group open, a piece over the budget is taken whole, so a single 600-byte word (150
    // tokens) becomes its own span.
    if (*t > 0 && *t + k > budget_) {
      Emit(*g, p);
      *g = p;
      *t = 0;
    }
    *t += k;
  }

  void SplitBlock(Span b) {
    size_t g = b.start;
    int64_t t = 0;
    for (size_t p = b.start; p < b.end;) {
      size_t le = LineEnd(text_, p, b.end);
      int64_t k = count_(Slice(p, le));
      if (k > budget_) {
        // Lines gathered so far go out first, then the long line is cut by words and a new group
        // starts after it.
        Emit(g, p);
        SplitLine(p, le);
        g = le;
        t = 0;
      } else {
        Grow(&g, &t, p, k);
      }
      p = le;
    }
    Emit(g, b.end);
  }

  // A piece is a word with the white space after it, so cuts fall in front of a word and Emit
  // trims the gap.
  void SplitLine(size_t start, size_t end) {
    size_t g = start;
    int64_t t = 0;
    for (size_t p = start; p < end;) {
      size_t w = p;
      while (w < end && !IsWhite(text_[w])) w++;
      while (w < end && IsWhite(text_[w])) w++;
      Grow(&g, &t, p, count_(Slice(p, w)));
      p = w;
    }
    Emit(g, end);
  }

  std::string_view text_;
  int64_t budget_;
  const TokenCounter& count_;
  std::vector<Span>* out_;
};

}  // namespace

// Rounds up: 5 bytes count 2, and any text that is not empty counts at least 1.
int64_t ApproxTokens(std::string_view text) { return static_cast<int64_t>((text.size() + 3) / 4); }

std::vector<Chunk> Split(std::string_view text, std::string_view title, int64_t budget,
                         TokenCounter count) {
  if (budget < 1) budget = 128;
  if (!count) count = ApproxTokens;
  std::vector<Chunk> out;
  for (const auto& section : Sections(text, Blocks(text))) {
    std::string context = Context(title, section.heading);
    std::vector<Span> spans;
    Packer(text, budget, count, &spans).Section(section.blocks);
    for (const Span& s : spans) out.push_back(NewChunk(text, s, context));
  }
  if (!title.empty()) {
    // The title chunk has no body, context or offsets; its hash is of the title alone.
    Chunk c;
    c.text = std::string(title);
    c.hash =
        base::Sha256Of(std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tavry::notechunk

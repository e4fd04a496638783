// A generated long note and a rewrite of about half of it, as a person reworks a note: every
// heading reworded, some sections moved elsewhere, some replaced by new text, some dropped, some
// edited a word here and there, the rest kept where they stood. Words come from several scripts,
// so code points and bytes differ.
#ifndef TAVRY_BENCH_NOTE_REWRITE_H_
#define TAVRY_BENCH_NOTE_REWRITE_H_

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace tavry::bench {

struct NoteRewrite {
  std::string before, after;
  // A line of a section that the rewrite kept in its place; it occurs once in each text.
  std::string kept_line;
  // Code points of the lines the rewrite removed plus those it added, counted line by line.
  size_t changed = 0;
};

class NoteWriter {
 public:
  explicit NoteWriter(uint32_t seed) : rng_(seed) {}

  std::string Words(size_t n) {
    static constexpr std::string_view kWords[] = {
        "note",   "plan",    "the",   "of",      "réunion", "Straße", "данные", "方案",
        "idea",   "draft",   "über",  "mañana",  "café",    "review", "budget", "team",
        "a",      "and",     "to",    "release", "😀",       "η",      "λόγος",  "проект",
        "garden", "letters", "river", "září",    "tasks",   "window", "night",  "数据",
        "week",   "friday",  "pages", "ünd",     "forest",  "signal", "paper",  "question"};
    std::string out;
    for (size_t i = 0; i < n; i++) {
      if (i > 0) out += ' ';
      out += kWords[rng_() % std::size(kWords)];
    }
    return out;
  }

  std::string Heading() { return "## " + Words(2 + Below(4)) + "\n"; }

  std::vector<std::string> Paragraph() {
    std::vector<std::string> lines(3 + Below(6));
    for (std::string& line : lines) line = Words(6 + Below(9)) + ".\n";
    return lines;
  }

  size_t Below(size_t n) { return rng_() % n; }

 private:
  std::mt19937 rng_;
};

struct Section {
  std::string heading;
  std::vector<std::string> lines;
};

inline size_t CodePoints(const Section& s) {
  size_t n = base::RuneCount(s.heading) + 1;  // the blank line after the paragraph
  for (const std::string& line : s.lines) n += base::RuneCount(line);
  return n;
}

inline std::string Join(const std::vector<Section>& sections) {
  std::string out = "# Generated note\n\n";
  for (const Section& s : sections) {
    out += s.heading;
    for (const std::string& line : s.lines) out += line;
    out += '\n';
  }
  return out;
}

// A note of about `code_points` code points and its rewrite.
inline NoteRewrite MakeNoteRewrite(size_t code_points, uint32_t seed = 1) {
  NoteWriter w(seed);
  std::vector<Section> before;
  for (size_t n = 0; n < code_points;) {
    before.push_back({w.Heading(), w.Paragraph()});
    n += CodePoints(before.back());
  }
  NoteRewrite out;
  auto count = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) out.changed += base::RuneCount(line);
  };
  std::vector<Section> after, moved;
  std::vector<size_t> kept;  // sections of `after` kept as they were
  for (const Section& s : before) {
    Section t{w.Heading(), s.lines};
    count({s.heading, t.heading});
    switch (w.Below(8)) {
      case 0:
      case 1:
      case 2:
        kept.push_back(after.size());
        break;
      case 3:
        for (std::string& line : t.lines) {
          if (w.Below(2) == 0) continue;
          count({line});
          line.insert(line.find(' ') + 1, w.Words(1) + " ");
          count({line});
        }
        break;
      case 4:
      case 5:
        t.lines = w.Paragraph();
        count(s.lines);
        count(t.lines);
        break;
      case 6:
        count(s.lines);
        count({"\n"});
        out.changed -= base::RuneCount(t.heading);
        continue;
      case 7:
        count(s.lines);
        count(s.lines);
        moved.push_back(std::move(t));
        continue;
    }
    after.push_back(std::move(t));
  }
  // The moved sections go back in, each in front of a later section.
  for (Section& s : moved) {
    size_t at = w.Below(after.size() + 1);
    after.insert(after.begin() + static_cast<ptrdiff_t>(at), std::move(s));
    for (size_t& k : kept) k += k >= at ? 1 : 0;
  }
  out.before = Join(before);
  out.after = Join(after);
  for (size_t k = kept.size() / 2; k < kept.size(); k++) {
    const std::string& line = after[kept[k]].lines[0];
    if (out.before.find(line) == out.before.rfind(line) &&
        out.after.find(line) == out.after.rfind(line)) {
      out.kept_line = line;
      break;
    }
  }
  return out;
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_NOTE_REWRITE_H_

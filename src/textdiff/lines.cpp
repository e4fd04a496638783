// Line mode: lines as single code points, so that a diff of long texts runs over lines first.
#include <cstdint>
#include <cstring>

#include "absl/container/flat_hash_map.h"
#include "textdiff/internal.h"

namespace tavry::textdiff::internal {
namespace {

// Line codes stay below U+110000 so that they remain code points. The first text may use only
// about two thirds of them, so that the second always has codes of its own left; once a text runs
// out, the rest of it becomes one last "line".
constexpr size_t kMaxLines1 = 666666;
constexpr size_t kMaxLines2 = 1114111;

// Hashing the lines is most of the work of line mode, so the hash takes 16 code points at a time
// in four independent lanes (their multiplications overlap), and each step folds a full 128-bit
// product, which carries every input bit to every output bit. The last four code points are
// always read whole, overlapping what came before, so that no line needs a byte-wise tail.
//
// A text can be any code points at all, so the keys vary from run to run (with where the program
// is loaded): otherwise a text could be made whose lines all collide and line mode would take
// quadratic time. Only the hash table sees the hash; the line codes do not depend on it.
const uint64_t kSeed = reinterpret_cast<uintptr_t>(&kSeed);
const uint64_t kKey[4] = {kSeed ^ 0x9E3779B97F4A7C15u, kSeed ^ 0xBF58476D1CE4E5B9u,
                          kSeed ^ 0x94D049BB133111EBu, kSeed ^ 0xD6E8FEB86659FD93u};

struct LineHash {
  static uint64_t Mix(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
  }

  // Two code points as one word.
  static uint64_t Two(const char32_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  // A step over at[0, 4).
  static uint64_t Step(uint64_t lane, uint64_t key, const char32_t* at) {
    return Mix(Two(at) ^ key, Two(at + 2) ^ lane);
  }

  size_t operator()(Text line) const {
    const char32_t* at = line.data();
    const size_t size = line.size();
    uint64_t lane[4] = {kKey[0] ^ size, kKey[1], kKey[2], kKey[3]};
    if (size < 4) {
      const uint64_t first = size == 0 ? 0 : at[0];
      const uint64_t rest = size < 2 ? 0 : at[1] | uint64_t{at[size - 1]} << 32;
      return static_cast<size_t>(Mix(first ^ lane[0], rest ^ kKey[1]));
    }
    size_t i = 0;
    for (; i + 16 < size; i += 16) {
      for (size_t k = 0; k < 4; k++) lane[k] = Step(lane[k], kKey[k], at + i + 4 * k);
    }
    for (size_t k = 0; i + 4 < size; i += 4, k++) lane[k] = Step(lane[k], kKey[k], at + i);
    lane[3] = Step(lane[3], kKey[3], at + size - 4);
    return static_cast<size_t>(Mix(lane[0] ^ lane[2], lane[1] ^ lane[3]));
  }
};

struct LineEq {
  bool operator()(Text a, Text b) const { return Same(a, b); }
};

class LineCoder {
 public:
  LineCoder(std::vector<Text>& lines, size_t expected, const Deadline& deadline)
      : lines_(lines), deadline_(deadline) {
    codes_.reserve(expected);
  }

  std::u32string EncodeFirst(Text text) {
    std::u32string chars;
    for (size_t start = 0, end; start < text.size(); start = end) {
      const char32_t code = Code(text, start, end, kMaxLines1);
      if (code == first_line_.size() + 1) first_line_.push_back(chars.size());
      chars += code;
    }
    // Once the codes ran out, the last "line" is the rest of the text: no line repeats it.
    guides_ = rest_taken_ ? chars.size() - 1 : chars.size();
    return chars;
  }

  // The second text mostly repeats the first one's lines in order, so each of its lines is first
  // compared with the line after the one the line before repeated; only a line that differs
  // there is split off and looked up. `first` is what EncodeFirst gave.
  std::u32string EncodeSecond(Text text, const std::u32string& first) {
    std::u32string chars;
    size_t next = 0;  // the line of the first text that the next line is expected to repeat
    for (size_t start = 0, end; start < text.size(); start = end) {
      if (next < guides_ && Repeats(text, start, lines_[first[next]])) {
        chars += first[next];
        end = start + lines_[first[next]].size();
        next++;
        continue;
      }
      const char32_t code = Code(text, start, end, kMaxLines2);
      if (code <= first_line_.size()) next = first_line_[code - 1] + 1;
      chars += code;
    }
    return chars;
  }

 private:
  // Whether the line of `text` at `start` is `line`: the same code points, ending where the
  // line ends (at its only line break, or at the end of both texts).
  static bool Repeats(Text text, size_t start, Text line) {
    return line.size() <= text.size() - start && Same(text.substr(start, line.size()), line) &&
           (line.back() == U'\n' || start + line.size() == text.size());
  }

  // The code of the line at `start`, which ends at `end`.
  char32_t Code(Text text, size_t start, size_t& end, size_t max_lines) {
    end = Find(text, U"\n", start);
    end = end == kNotFound ? text.size() : end + 1;
    const Text line = text.substr(start, end - start);
    if (!OutOfTime()) {
      if (lines_.size() < max_lines) {
        const auto [known, fresh] = codes_.try_emplace(line, NextCode());
        if (fresh) lines_.push_back(line);
        return known->second;
      }
      if (const auto known = codes_.find(line); known != codes_.end()) return known->second;
    }
    rest_taken_ = true;
    end = text.size();
    const char32_t code = NextCode();
    codes_.insert_or_assign(text.substr(start), code);
    lines_.push_back(text.substr(start));
    return code;
  }

  char32_t NextCode() const { return static_cast<char32_t>(lines_.size()); }

  // Past the deadline no more lines are hashed: the rest of a text becomes one last "line", as
  // when the codes run out, and the line diff that follows is coarse but valid. The clock is read
  // once every kClockEvery lines.
  bool OutOfTime() {
    static constexpr uint32_t kClockEvery = 1024;
    if (!out_of_time_ && deadline_ && ++lines_coded_ % kClockEvery == 0) {
      out_of_time_ = Clock::now() > *deadline_;
    }
    return out_of_time_;
  }

  std::vector<Text>& lines_;
  absl::flat_hash_map<Text, char32_t, LineHash, LineEq> codes_;
  // For each code the first text gave out (code 1 first), the line where it first appeared.
  std::vector<size_t> first_line_;
  size_t guides_ = 0;  // how many lines of the first text a line of the second may repeat
  const Deadline& deadline_;
  uint32_t lines_coded_ = 0;
  bool out_of_time_ = false;
  bool rest_taken_ = false;  // a text ended in one last "line" of its whole rest
};

}  // namespace

LineCodes DiffLinesToChars(Text text1, Text text2, const Deadline& deadline) {
  LineCodes codes;
  codes.lines.emplace_back();
  // Lines of notes and code average a few dozen code points.
  LineCoder coder(codes.lines, (text1.size() + text2.size()) / 32, deadline);
  codes.chars1 = coder.EncodeFirst(text1);
  codes.chars2 = coder.EncodeSecond(text2, codes.chars1);
  return codes;
}

void DiffCharsToLines(Diffs& diffs, const std::vector<Text>& lines) {
  for (Diff& d : diffs) {
    size_t size = 0;
    for (char32_t code : d.text) size += lines[code].size();
    std::u32string text;
    text.reserve(size);
    for (char32_t code : d.text) text += lines[code];
    d.text = std::move(text);
  }
}

}  // namespace tavry::textdiff::internal

namespace tavry::textdiff {

Diffs DiffLines(std::u32string_view text1, std::u32string_view text2, const Deadline& deadline) {
  internal::LineCodes codes = internal::DiffLinesToChars(text1, text2, deadline);
  Diffs diffs = DiffMain(codes.chars1, codes.chars2, {.check_lines = false, .deadline = deadline});
  internal::DiffCharsToLines(diffs, codes.lines);
  return diffs;
}

}  // namespace tavry::textdiff

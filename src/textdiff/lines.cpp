// Line mode: lines as single code points, so that a diff of long texts runs over lines first.
#include <bit>
#include <cstdint>
#include <unordered_map>

#include "textdiff/internal.h"

namespace tavry::textdiff::internal {
namespace {

// Line codes stay below U+110000 so that they remain code points. The first text may use only
// about two thirds of them, so that the second always has codes of its own left; once a text runs
// out, the rest of it becomes one last "line".
constexpr size_t kMaxLines1 = 666666;
constexpr size_t kMaxLines2 = 1114111;

// Four independent lanes, so that the multiplications overlap: hashing the lines is most of
// the work of line mode.
struct LineHash {
  size_t operator()(Text line) const {
    constexpr uint64_t kOdd = 0x9E3779B97F4A7C15u;
    uint64_t lane[4] = {line.size(), 1, 2, 3};
    size_t i = 0;
    for (; i + 4 <= line.size(); i += 4) {
      for (size_t k = 0; k < 4; k++) lane[k] = (lane[k] ^ line[i + k]) * kOdd;
    }
    for (; i < line.size(); i++) lane[0] = (lane[0] ^ line[i]) * kOdd;
    uint64_t h = lane[0] ^ std::rotl(lane[1], 16) ^ std::rotl(lane[2], 32) ^ std::rotl(lane[3], 48);
    h *= kOdd;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

class LineCoder {
 public:
  LineCoder(std::vector<Text>& lines, size_t expected) : lines_(lines) { codes_.reserve(expected); }

  std::u32string Encode(Text text, size_t max_lines) {
    std::u32string chars;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = Find(text, U"\n", start);
      end = end == kNotFound ? text.size() : end + 1;
      Text line = text.substr(start, end - start);
      auto known = codes_.find(line);
      if (known != codes_.end()) {
        chars += known->second;
      } else {
        if (lines_.size() == max_lines) {
          line = text.substr(start);
          end = text.size();
        }
        lines_.push_back(line);
        const auto code = static_cast<char32_t>(lines_.size() - 1);
        codes_[line] = code;
        chars += code;
      }
      start = end;
    }
    return chars;
  }

 private:
  std::vector<Text>& lines_;
  std::unordered_map<Text, char32_t, LineHash> codes_;
};

}  // namespace

LineCodes DiffLinesToChars(Text text1, Text text2) {
  LineCodes codes;
  codes.lines.emplace_back();
  // Lines of notes and code average a few dozen code points.
  LineCoder coder(codes.lines, (text1.size() + text2.size()) / 32);
  codes.chars1 = coder.Encode(text1, kMaxLines1);
  codes.chars2 = coder.Encode(text2, kMaxLines2);
  return codes;
}

void DiffCharsToLines(Diffs& diffs, const std::vector<Text>& lines) {
  for (Diff& d : diffs) {
    std::u32string text;
    for (char32_t code : d.text) text += lines[code];
    d.text = std::move(text);
  }
}

}  // namespace tavry::textdiff::internal

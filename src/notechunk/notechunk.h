// Cutting a note's text into passages small enough to embed or quote: sections by headings,
// blocks within sections (paragraphs, fenced code, heading lines), blocks packed greedily up to a
// token budget, and oversized blocks split by lines and then by words.
//
//   std::vector<Chunk> chunks = Split(text, "Garden", 0, nullptr);  // 128 tokens of (bytes+3)/4
//   chunks[0].text;   // "Garden > Beds\n\nRaised beds along the fence."
//   chunks.back();    // the title chunk: text "Garden", empty body
//
// Every function is pure.
#ifndef TAVRY_NOTECHUNK_NOTECHUNK_H_
#define TAVRY_NOTECHUNK_NOTECHUNK_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"

namespace tavry::notechunk {

struct Chunk {
  std::string text;       // context, two line feeds and body; the body alone without context
  std::string_view body;  // a view into the text handed to Split; empty for the title chunk
  size_t start = 0;       // byte offsets of the body in that text
  size_t end = 0;
  std::string context;        // the title and the enclosing headings joined with " > "
  base::Sha256Digest hash{};  // of `text`
};

using TokenCounter = std::function<int64_t(std::string_view)>;

// (bytes + 3) / 4.
int64_t ApproxTokens(std::string_view text);

// The chunks of `text` in text order, then the title chunk when `title` is not empty. A budget
// below 1 means 128; a null counter means ApproxTokens. The bodies refer into `text`.
std::vector<Chunk> Split(std::string_view text, std::string_view title, int64_t budget,
                         TokenCounter count);

}  // namespace tavry::notechunk

#endif  // TAVRY_NOTECHUNK_NOTECHUNK_H_

// The speech model's token list, read from "tokens.txt", and the text of emitted token ids.
//
//   std::ifstream in(dir + "/tokens.txt");
//   TAVRY_ASSIGN_OR_RETURN(Tokens tokens, LoadTokens(in));
//   std::string text = tokens.Text({12, 7});   // "▁" pieces start words; no leading space
//
// The file: one token a line, the piece, one space and the decimal id; ids count 0, 1, 2, … in
// file order; lines empty or only white space take no id; the piece is everything before the
// last space, so it may hold spaces itself. "<blk>", the blank, is the last token.
//
// Thread safety: a Tokens is immutable once loaded.
#ifndef TAVRY_DICTATION_TOKENS_H_
#define TAVRY_DICTATION_TOKENS_H_

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::dictation {

inline constexpr size_t kMaxTokenLine = 64 << 10;  // bytes; a longer line fails the load

class Tokens {
 public:
  Tokens() = default;

  int Len() const { return static_cast<int>(pieces_.size()); }
  int Blank() const { return blank_; }
  const std::vector<std::string>& pieces() const { return pieces_; }

  // The pieces of `ids` in order, each "▁" written as a space, without a leading space. Ids
  // outside 0..Len()-1 and special pieces ("<" … ">") are skipped.
  std::string Text(const std::vector<int32_t>& ids) const;

 private:
  friend base::Result<Tokens> LoadTokens(std::istream& in);

  std::vector<std::string> pieces_;
  int blank_ = -1;
};

// The token list of `in`. Fails with "tokens: line %d: no id", "tokens: line %d: id %q, want %d",
// "tokens: empty", "tokens: <blk> must be the last token (found at %d of %d)", on a read error and
// on a line over kMaxTokenLine bytes.
base::Result<Tokens> LoadTokens(std::istream& in);

// True for pieces that are never text nor part of a title: "<" … ">".
bool IsSpecialPiece(std::string_view piece);

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_TOKENS_H_

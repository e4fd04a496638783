/*
 * Turns 16 bytes of entropy into twelve words and back. PhraseFromEntropy appends the checksum to
 * the entropy and cuts the 132 bits into word positions; PhraseEntropy rebuilds the same bits from
 * the words and returns the entropy only if the checksum agrees. Both number bits from the top of
 * byte 0 and share one word list, which maps position to word one way and word to position the
 * other.
 */
#include "vsync/person/recovery_words.h"

#include <algorithm>
#include <map>
#include <vector>

#include "base/crypto.h"
#include "base/panic.h"

namespace tavry::vsync {

namespace internal {
extern const std::string_view kEnglishWords;  // the word list's text, one word a line
}  // namespace internal

namespace {

constexpr size_t kWords = 12;
constexpr size_t kListSize = 2048;

// Both containers hold views into the list's text, not copies, so that text must outlive them.
struct WordList {
  std::vector<std::string_view> words;
  std::map<std::string_view, uint16_t> index;

  WordList() {
    std::string_view text = internal::kEnglishWords;
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view word = text.substr(0, end);
      // The index entry comes before the push, while words.size() is still this word's own
      // position. A repeated word adds nothing to the index, so the size check below catches it.
      index.emplace(word, static_cast<uint16_t>(words.size()));
      words.push_back(word);
      // The last line may lack its newline: find then gives npos, and the whole rest is consumed.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    if (words.size() != kListSize || index.size() != kListSize) {
      throw base::Panic("vsync: the recovery word list does not hold 2048 distinct words");
    }
  }
};

const WordList& Words() {
  static const WordList list;
  return list;
}

uint8_t Checksum(std::span<const uint8_t, 16> entropy) {
  return base::Sha256Parts({entropy})[0] & 0xF0;
}

// White space as Unicode has it, for the code points text typed into a field can carry.
size_t SpaceAt(std::string_view s, size_t k) {
  // Bytes from 0x80 up would be negative where char is signed, and the range tests would fail.
  auto c = static_cast<unsigned char>(s[k]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto rest = s.substr(k);
  for (std::string_view space : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8",
                                 "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    if (rest.starts_with(space)) return space.size();
  }
  if (rest.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(rest[1]) == 0x80 &&
      static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8A) {
    return 3;  // the spaces U+2000 to U+200A
  }
  return 0;
}

}  // namespace

std::string NewPhrase() {
  PhraseBytes entropy;
  base::RandomBytes(entropy);
  return internal::PhraseFromEntropy(entropy);
}

base::Result<PhraseBytes> PhraseEntropy(std::string_view phrase) {
  const WordList& list = Words();
  // Twelve words of 11 bits make 132 bits: 16 whole bytes and the top half of the 17th, whose low
  // four bits stay zero.
  std::array<uint8_t, 17> bits{};
  size_t count = 0, k = 0;
  while (k < phrase.size()) {
    if (size_t space = SpaceAt(phrase, k); space > 0) {
      k += space;
      continue;
    }
    size_t start = k;
    while (k < phrase.size() && SpaceAt(phrase, k) == 0) ++k;
    std::string word(phrase.substr(start, k - start));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    auto it = list.index.find(word);
    // The count is tested before any bit is written: a thirteenth word would start at bit 132 and
    // run to 142, past the array's last bit, 135.
    if (it == list.index.end() || count == kWords) return ErrNotAPhrase;
    for (int b = 0; b < 11; ++b) {
      if ((it->second >> (10 - b)) & 1) {
        // The first bit of the second word is bit 11, so byte 1 with mask 0x80 >> 3 = 0x10.
        size_t bit = count * 11 + static_cast<size_t>(b);
        bits[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
      }
    }
    ++count;
  }
  if (count != kWords) return ErrNotAPhrase;
  PhraseBytes entropy;
  std::copy_n(bits.begin(), 16, entropy.begin());
  if ((bits[16] & 0xF0) != Checksum(entropy)) return ErrNotAPhrase;
  return entropy;
}

namespace internal {

std::string PhraseFromEntropy(std::span<const uint8_t, 16> entropy) {
  const WordList& list = Words();
  std::array<uint8_t, 17> bits{};
  std::copy(entropy.begin(), entropy.end(), bits.begin());
  bits[16] = Checksum(entropy);
  std::string phrase;
  for (size_t w = 0; w < kWords; ++w) {
    unsigned position = 0;
    for (size_t b = 0; b < 11; ++b) {
      size_t bit = w * 11 + b;
      // The last word takes bits 121 to 131: the entropy's final seven bits, then the four of the
      // checksum. Eleven bits give at most 2047, so the lookup stays within the list.
      position = position << 1 | ((bits[bit / 8] >> (7 - bit % 8)) & 1);
    }
    if (w > 0) phrase += ' ';
    phrase += list.words[position];
  }
  return phrase;
}

}  // namespace internal
}  // namespace tavry::vsync

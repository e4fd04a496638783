// The passages the assistant hands a language model: chunks of notes weighted by how rare the
// question's words are in the vault.
#ifndef TAVRY_VAULT_PASSAGE_TYPES_H_
#define TAVRY_VAULT_PASSAGE_TYPES_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/json_writer.h"

namespace tavry::vault {

struct PageOptions {
  int max_passages = 0;  // below 1: 8
  int64_t budget = 0;    // tokens of all passages together, (bytes + 3) / 4 each; below 1: 1400
  std::function<bool(const std::string& rel)> keep;  // null keeps every note
};

struct Passage {
  int64_t id = 0;  // 1, 2, 3 … in the order returned
  std::string rel_path;
  std::string title;
  int64_t start = 0;  // bytes of the note's indexable text
  int64_t end = 0;
  int64_t rune_start = 0;
  int64_t rune_end = 0;
  std::string text;  // the chunk's context, two line feeds and its body
  friend bool operator==(const Passage&, const Passage&) = default;
};
void WriteJson(base::JsonWriter& w, const Passage& p);

struct PassageRef {
  std::string rel_path;
  int64_t start = 0;
  int64_t end = 0;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_PASSAGE_TYPES_H_

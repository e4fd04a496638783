// Unigram tokenizer files from any bytes: loading either fails or gives a tokenizer whose
// encodings stay within its vocabulary and its length limit.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "embed/unigram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  auto tok = tavry::embed::LoadXLMR(in, 16);
  if (!tok.ok()) return 0;
  for (const std::string& text : {bytes, std::string("a  b\tc"), std::string("\xFF\xFE x")}) {
    auto ids = tok->Encode(text);
    auto pair = tok->EncodePair(text, text);
    if (ids.size() > 16 || pair.size() > 16 || ids.size() < 2) std::abort();
    for (int32_t id : ids) {
      if (id < 0 || static_cast<size_t>(id) >= tok->VocabSize()) std::abort();
    }
  }
  return 0;
}

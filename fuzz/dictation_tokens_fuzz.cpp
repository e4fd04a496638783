// A token list as a model download may bring it: whatever loads keeps the blank last, writes text
// for any ids, and builds a title bias, from titles made of its own pieces, whose walk stays
// inside the tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dictation/bias.h"
#include "dictation/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  auto tokens = tavry::dictation::LoadTokens(in);
  if (!tokens.ok()) return 0;
  if (tokens->Len() < 1 || tokens->Blank() != tokens->Len() - 1) std::abort();
  std::vector<int32_t> ids;
  for (int32_t i = -1; i <= tokens->Len(); ++i) ids.push_back(i);
  (void)tokens->Text(ids);

  const auto& pieces = tokens->pieces();
  std::vector<std::string> titles;
  for (size_t i = 0; i + 1 < pieces.size() && i < 256; ++i) {
    titles.push_back(pieces[i] + pieces[i + 1] + " " + pieces[i]);
  }
  auto bias = tavry::dictation::NewBias(*tokens, titles);
  std::vector<float> scores(static_cast<size_t>(tokens->Len()));
  auto at = tavry::dictation::internal::BiasTrie::kRoot;
  for (int32_t id : ids) {
    bias.trie().Apply(at, scores);
    at = bias.trie().Advance(at, id);
  }
  return 0;
}

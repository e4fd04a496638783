// Static tables and re-rank heads from any bytes: the first byte splits the input into a table
// and a tokenizer.json; loading either fails or gives a model whose vectors have its width.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "embed/rerank_head.h"
#include "embed/static_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t cut = rest.size() * data[0] / 255;
  std::istringstream table(rest.substr(0, cut));
  std::istringstream tokenizer(rest.substr(cut));
  auto st = tavry::embed::LoadStatic(table, tokenizer, "fuzz");
  if (st.ok()) {
    auto v = st->Embed(rest);
    if (!v.Zero() && v.Dims() != static_cast<size_t>(st->Dims())) std::abort();
  }
  std::istringstream head_in(rest);
  auto head = tavry::embed::LoadRerankHead(head_in);
  if (head.ok()) {
    std::vector<float> hidden(static_cast<size_t>(head->Dims()), 0.5f);
    (void)head->Score(hidden);
  }
  return 0;
}

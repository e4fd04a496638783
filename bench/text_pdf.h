// A text document for the import benchmarks: letter-size pages of 45 lines of text each.
#ifndef TAVRY_BENCH_TEXT_PDF_H_
#define TAVRY_BENCH_TEXT_PDF_H_

#include <string>
#include <vector>

#include "pagerender/sample_pdf_test_util.h"

namespace tavry::bench {

// `pages` pages whose every line begins with `lead` (so that documents of one length can differ).
inline std::string TextPdf(int pages, const std::string& lead = "") {
  std::vector<pagerender::testing::SamplePage> out;
  for (int p = 0; p < pages; ++p) {
    std::string content;
    for (int line = 0; line < 45; ++line) {
      content += pagerender::testing::TextAt(
          72, 740 - 15 * line, 10,
          lead + "Page " + std::to_string(p + 1) + " line " + std::to_string(line + 1) +
              ": the quick brown fox jumps over the lazy dog while the notes pile up");
      content += "\n";
    }
    out.push_back({612, 792, content});
  }
  return pagerender::testing::SamplePdf(out);
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_TEXT_PDF_H_

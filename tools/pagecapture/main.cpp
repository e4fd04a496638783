// tavry-pagecapture URL OUT.pdf: prints the page at URL to OUT.pdf the way website capture does,
// and lists the capture's stages on standard error. Exit 0 done, 1 failed, 2 usage.

#include <gtk/gtk.h>

#include <cstdio>
#include <optional>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/usage.h"
#include "pagecapture/page_capture.h"

namespace {

constexpr char kUsage[] = "usage: tavry-pagecapture URL OUT.pdf\n";

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  gtk_init();
  std::optional<tavry::pagecapture::Result> got;
  tavry::pagecapture::Start(
      {.url = argv[1], .width = 0, .title = "Capturing", .look = {}, .deadline = {}},
      [&](tavry::pagecapture::Result r) { got = std::move(r); });
  while (!got) g_main_context_iteration(nullptr, TRUE);
  for (const tavry::pagecapture::Stage& s : got->stages) {
    std::fprintf(stderr, "%-12s %8.3f s  %.0f\n", s.name.c_str(), s.at.count() / 1e6, s.value);
  }
  if (got->err) {
    std::fprintf(stderr, "tavry-pagecapture: %s\n", got->err->Text().c_str());
    return 1;
  }
  tavry::base::Result<void> w = tavry::atomicfile::WriteFile(argv[2], got->pdf, 0644);
  if (!w.ok()) {
    std::fprintf(stderr, "tavry-pagecapture: %s\n", w.error().Text().c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: %zu bytes, title %s\n", argv[2], got->pdf.size(), got->title.c_str());
  return 0;
}

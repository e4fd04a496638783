// Small PDF files built in memory for the targets that run page content over resources.
#ifndef TAVRY_FUZZ_PDF_FILE_FUZZ_H_
#define TAVRY_FUZZ_PDF_FILE_FUZZ_H_

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pdfrender/color/space.h"
#include "pdfrender/font/font.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::fuzz {

inline std::string Stream(std::string_view keys, std::string_view data) {
  return "<< " + std::string(keys) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         std::string(data) + "\nendstream";
}

// The file whose objects 1, 2, ... are `objs` (1 the catalog); `bytes` receives the file and
// must outlive it.
inline std::unique_ptr<pdfrender::xref::File> OpenObjects(std::span<const std::string> objs,
                                                          std::string& bytes) {
  bytes = "%PDF-1.7\n";
  std::string xref = "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t i = 0; i < objs.size(); i++) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", bytes.size());
    xref += line;
    bytes += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t at = bytes.size();
  bytes += xref + "trailer\n<< /Size " + std::to_string(objs.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return std::move(*pdfrender::xref::File::Open(bytes));
}

// A file of `objs` whose object 3 is the resources that page content runs over, with the caches
// the interpreter shares between runs; it lives for the whole fuzzing run.
struct PageResources {
  explicit PageResources(std::span<const std::string> objs)
      : file(OpenObjects(objs, bytes)),
        resources(file->Resolve(pdfrender::obj::Object::MakeRef(3, 0))),
        spaces(std::make_unique<pdfrender::color::Spaces>(*file)) {}
  // The input as page content over the resources on a letter-size page, with small budgets.
  tavry::base::Result<pdfrender::interp::Result> Run(const uint8_t* data, size_t size,
                                                     pdfrender::interp::Options& opt) {
    opt.limits.operators = 1 << 14;
    opt.limits.items = 1 << 12;
    opt.limits.points = 1 << 14;
    pdfrender::interp::Services svc{.file = file.get(), .fonts = &fonts, .spaces = spaces.get()};
    return pdfrender::interp::Run({}, svc,
                                  std::string_view(reinterpret_cast<const char*>(data), size),
                                  resources.Dict().first, {0, 0, 612, 792}, opt);
  }

  std::string bytes;
  std::unique_ptr<pdfrender::xref::File> file;
  pdfrender::obj::Object resources;
  pdfrender::font::Cache fonts;
  std::unique_ptr<pdfrender::color::Spaces> spaces;
};

}  // namespace tavry::fuzz

#endif  // TAVRY_FUZZ_PDF_FILE_FUZZ_H_

// The JBIG2 globals of one document, parsed once for every image that shares them: thousands of
// scanned pages often name one large JBIG2Globals stream.
//
//   auto g = cache.Get(ref, [&] { return file.Decode(*stream).bytes; });
//
// Entries are keyed by the globals stream's reference and kept for the document's life; parsed
// globals are only read afterwards. Thread safety: Get may run on many threads at once; a
// stream wanted by several at once is parsed by one while the others wait for it.
#ifndef TAVRY_PDFRENDER_IMAGE_JBIG2_GLOBALS_H_
#define TAVRY_PDFRENDER_IMAGE_JBIG2_GLOBALS_H_

#include <absl/container/flat_hash_map.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "pdfrender/jbig2/decoder.h"
#include "pdfrender/pdf/obj/object.h"

namespace tavry::pdfrender::image {

class Jbig2GlobalsCache {
 public:
  using Globals = std::shared_ptr<const jbig2::Globals>;

  Jbig2GlobalsCache() = default;
  Jbig2GlobalsCache(const Jbig2GlobalsCache&) = delete;
  Jbig2GlobalsCache& operator=(const Jbig2GlobalsCache&) = delete;

  // The globals parsed from `bytes()` (called once per reference), or jbig2::Globals::Parse's
  // error, which is kept too. A zero reference is never kept: its globals are parsed each time.
  base::Result<Globals> Get(obj::Ref ref, const std::function<std::string()>& bytes) const;
  // How many parses ran, for the tests.
  int Parses() const;

 private:
  struct Entry {
    std::once_flag once;
    base::Result<Globals> result = Globals();
  };
  base::Result<Globals> Parse(const std::string& bytes) const;

  mutable base::Mutex mu_;
  mutable absl::flat_hash_map<obj::Ref, std::shared_ptr<Entry>> entries_ ABSL_GUARDED_BY(mu_);
  mutable int parses_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_JBIG2_GLOBALS_H_

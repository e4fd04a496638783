// Reference decodes for tests: opj_decompress run on a file, and the PGX files it and the
// conformance suite write.
#ifndef TAVRY_PDFRENDER_JPX_DECODE_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JPX_DECODE_TEST_UTIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavry::pdfrender::jpx {

struct Pgx {
  uint32_t w = 0, h = 0, prec = 0;
  bool sgnd = false;
  std::vector<int32_t> samples;
};

// A PGX file ("PG ML|LM [+|-] prec w h" then the samples); nullopt when unreadable.
std::optional<Pgx> ReadPgx(const std::string& path);

// The components opj_decompress makes of `path` at reduction `reduce`, one PGX each; empty when
// it refuses the file or is not installed. `scratch` is a directory the files may be written to.
std::vector<Pgx> OpjDecompress(const std::string& path, uint32_t reduce,
                               const std::string& scratch);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_DECODE_TEST_UTIL_H_

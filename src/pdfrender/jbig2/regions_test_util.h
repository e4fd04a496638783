// Test harness: decodes the region segments that testdata/regions.py lists for a standalone
// file and composes them onto the page, as the segment layer will; and runs jbig2dec on the same
// file for comparison.
#ifndef TAVRY_PDFRENDER_JBIG2_REGIONS_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JBIG2_REGIONS_TEST_UTIL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/sanitizer.h"
#include "pdfrender/jbig2/page/image.h"

namespace tavry::jbig2 {

using base::kUnderAddressSanitizer;

// The listings of regions.py for `paths`, in order; an entry is nullopt when its file needs
// segments the procedures do not cover (or the script cannot run).
std::vector<std::optional<std::string>> ListRegions(const std::vector<std::string>& paths);

// Decodes and composes the listed regions of `file` into the page.
base::Result<std::unique_ptr<page::Image>> DecodeListedPage(const std::vector<uint8_t>& file,
                                                            const std::string& listing);

// jbig2dec's page for `path` as a bitmap; null when it fails.
std::unique_ptr<page::Image> OraclePage(const std::string& path);

// A 1-bit BMP file as a bitmap (the darker palette entry black); null when it is not one.
std::unique_ptr<page::Image> ReadBmp(const std::string& path);

// The files in `dir` whose names end in `suffix`, sorted.
std::vector<std::string> FilesIn(const std::string& dir, const std::string& suffix);

// For the files jbig2dec 0.19 decodes wrongly, the lossless original they encode (relative to the
// file's folder); null for the others.
const char* KnownOriginal(const std::string& path);

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The first pixel (x, y) where two bitmaps differ, or a size mismatch; empty when equal.
std::string FirstDifference(const page::Image& a, const page::Image& b);

}  // namespace tavry::jbig2

#endif  // TAVRY_PDFRENDER_JBIG2_REGIONS_TEST_UTIL_H_

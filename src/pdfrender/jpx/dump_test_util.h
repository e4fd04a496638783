// The main header as `opj_dump -i` prints its image info and default tile, so tests can compare
// the two texts line by line.
#ifndef TAVRY_PDFRENDER_JPX_DUMP_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JPX_DUMP_TEST_UTIL_H_

#include <string>

#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {

// From "Image info {" to the end of the default tile's block.
std::string DumpHeader(const J2k& j2k);

// The same span cut out of opj_dump's output; empty when it holds none.
std::string CutDumpHeader(const std::string& opj_dump_output);

// `opj_dump -i <path>`'s standard output; empty when the tool is not installed.
std::string RunOpjDump(const std::string& path);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_DUMP_TEST_UTIL_H_

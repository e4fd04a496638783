/*
 * Builds the compressed faces into the program and finds them by path. TAVRY_DATA_FILE emits a
 * file's bytes between two global symbols, TAVRY_DATA_ENTRY pairs those symbols with a path in
 * kFiles, and File searches that table. A new face needs a line in both lists, under the same
 * symbol, and a larger array size.
 */
#include <array>

#include "pdfrender/data/data.h"

// The assembler copies each file into the read-only data as it stands in the source folder: a
// megabyte of faces written out as C++ array text would be slow to compile and six times larger.
#define TAVRY_DATA_FILE(sym, file)                                                         \
  __asm__(".section .rodata\n.balign 16\n.global " #sym "_begin\n" #sym                    \
          "_begin:\n"                                                                      \
          ".incbin \"" TAVRY_PDFRENDER_DATA_DIR "/" file "\"\n.global " #sym "_end\n" #sym \
          "_end:\n.previous\n");                                                           \
  extern "C" const char sym##_begin[];                                                     \
  extern "C" const char sym##_end[];

// Each symbol must be unique in the whole program, since its labels are global, and each file must
// exist when this source is assembled. The start is aligned to 16 bytes; the end label follows the
// last byte directly, so end minus begin is the exact file size.
TAVRY_DATA_FILE(tavry_data_sans_regular, "sans-regular.ttf.z")
TAVRY_DATA_FILE(tavry_data_sans_bold, "sans-bold.ttf.z")
TAVRY_DATA_FILE(tavry_data_sans_bolditalic, "sans-bolditalic.ttf.z")
TAVRY_DATA_FILE(tavry_data_sans_italic, "sans-italic.ttf.z")
TAVRY_DATA_FILE(tavry_data_mono_regular, "mono-regular.ttf.z")
TAVRY_DATA_FILE(tavry_data_mono_bold, "mono-bold.ttf.z")
TAVRY_DATA_FILE(tavry_data_mono_bolditalic, "mono-bolditalic.ttf.z")
TAVRY_DATA_FILE(tavry_data_mono_italic, "mono-italic.ttf.z")
TAVRY_DATA_FILE(tavry_data_serif_regular, "serif-regular.ttf.z")
TAVRY_DATA_FILE(tavry_data_serif_bold, "serif-bold.ttf.z")
TAVRY_DATA_FILE(tavry_data_serif_bolditalic, "serif-bolditalic.ttf.z")
TAVRY_DATA_FILE(tavry_data_serif_italic, "serif-italic.ttf.z")
TAVRY_DATA_FILE(tavry_data_symbol, "symbol.cff.z")
TAVRY_DATA_FILE(tavry_data_dingbats, "dingbats.cff.z")

namespace tavry::pdfrender::data {

namespace {

// One held file: its bytes are [begin, end).
struct Entry {
  std::string_view path;
  const char* begin;
  const char* end;
};

// Adjacent literals join, so "sans-regular.ttf.z" is listed as "data/sans-regular.ttf.z".
#define TAVRY_DATA_ENTRY(sym, file) \
  Entry { "data/" file, sym##_begin, sym##_end }

// The size is written by hand: too many entries do not compile, while too few would leave blank
// ones at the end.
const std::array<Entry, 14> kFiles = {
    TAVRY_DATA_ENTRY(tavry_data_sans_regular, "sans-regular.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_sans_bold, "sans-bold.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_sans_bolditalic, "sans-bolditalic.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_sans_italic, "sans-italic.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_mono_regular, "mono-regular.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_mono_bold, "mono-bold.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_mono_bolditalic, "mono-bolditalic.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_mono_italic, "mono-italic.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_serif_regular, "serif-regular.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_serif_bold, "serif-bold.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_serif_bolditalic, "serif-bolditalic.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_serif_italic, "serif-italic.ttf.z"),
    TAVRY_DATA_ENTRY(tavry_data_symbol, "symbol.cff.z"),
    TAVRY_DATA_ENTRY(tavry_data_dingbats, "dingbats.cff.z"),
};

}  // namespace

// Paths must match exactly, "data/" included. The view covers the compressed bytes in place;
// nothing is copied or inflated here.
std::optional<std::string_view> File(std::string_view path) {
  for (const Entry& e : kFiles) {
    if (e.path == path) return std::string_view(e.begin, static_cast<size_t>(e.end - e.begin));
  }
  return std::nullopt;
}

}  // namespace tavry::pdfrender::data

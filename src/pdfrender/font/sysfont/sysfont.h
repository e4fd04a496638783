// The TrueType and OpenType fonts installed on the machine, found by one walk of the font folders
// that reads only what names a face: the table directory, the 'name' table and the 'OS/2' table.
// A face's file is read whole only when the face is first drawn, then kept.
//
//   const sysfont::Fonts& fonts = sysfont::Default();  // scans once per process
//   if (const sysfont::Face* f = fonts.Find("IPAGothic")) auto data = fonts.Data(*f);
//
// Thread safety: a Fonts is complete when Scan returns; its faces and names are then only read,
// by any number of threads. Data guards its file cache with its own mutex.
#ifndef TAVRY_PDFRENDER_FONT_SYSFONT_SYSFONT_H_
#define TAVRY_PDFRENDER_FONT_SYSFONT_SYSFONT_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"

namespace tavry::pdfrender::font::sysfont {

// Charsets bits: the character sets a face covers.
inline constexpr uint32_t kLatin = 1;  // always set
inline constexpr uint32_t kSymbolSet = 2;
inline constexpr uint32_t kShiftJIS = 4;
inline constexpr uint32_t kBig5 = 8;
inline constexpr uint32_t kGB = 16;
inline constexpr uint32_t kKorean = 32;

// Styles bits, with the values of the PDF font descriptor's /Flags.
inline constexpr uint32_t kSerif = 2;
inline constexpr uint32_t kItalic = 0x40;
inline constexpr uint32_t kForceBold = 0x40000;

// Limits of the walk.
inline constexpr int kMaxDepth = 16;              // below the root, which is depth 0
inline constexpr int64_t kMaxFiles = 65536;       // font files read in one scan
inline constexpr uint32_t kMaxMembers = 1024;     // faces of one collection
inline constexpr uint32_t kMaxTable = 16u << 20;  // bytes of one table

// One face of one installed file.
struct Face {
  std::string name;  // family, a blank and subfamily; the family alone for "Regular"
  uint32_t charsets = kLatin;
  uint32_t styles = 0;
  int root = 0;         // index of the scanned root the file lies under
  std::string file;     // path below the root, "/"-separated
  uint32_t offset = 0;  // of the face's table directory in the file
};

class Fonts {
 public:
  Fonts() = default;
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // The face registered under exactly this name, or null.
  const Face* Find(std::string_view name) const;
  // The faces in the order the scan met them.
  const std::vector<std::unique_ptr<Face>>& ScanOrder() const { return order_; }
  // Every registered name, ascending by byte value.
  const std::vector<std::string>& Names() const { return names_; }
  // The whole file of the face and the offset of the face's table directory in it. The bytes
  // are read once per file and kept for the life of the Fonts. Fails with the file system's
  // error (nothing is kept then, so a later call tries again).
  base::Result<std::pair<std::shared_ptr<const std::string>, uint32_t>> Data(
      const Face& face) const;

 private:
  friend std::unique_ptr<Fonts> Scan(const std::vector<std::string>& roots);
  class Scanner;

  std::vector<std::string> roots_;
  absl::flat_hash_map<std::string, const Face*> by_name_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<Face>> order_;
  mutable base::Mutex mu_;  // files are read with it released
  mutable absl::flat_hash_map<std::string, std::shared_ptr<const std::string>> data_
      ABSL_GUARDED_BY(mu_);
};

// Scans the roots in list order: directory entries in byte order of their names, depth first, to
// kMaxDepth levels below each root, without following symbolic links to directories (a root that
// is a link is followed). Files ending in .otf, .ttc or .ttf (in any case) are read; collections
// of more than kMaxMembers faces, and every font file past the kMaxFiles-th, are passed over.
// The first face met under a name keeps it. Never fails: what cannot be read is skipped.
std::unique_ptr<Fonts> Scan(const std::vector<std::string>& roots);

// The font folders of the system and the user that exist, in scan order.
std::vector<std::string> DefaultDirs();

// The scan of DefaultDirs, made on the first call in the process; concurrent first callers wait
// for the one scan. Fonts installed afterwards are not seen.
const Fonts& Default();

}  // namespace tavry::pdfrender::font::sysfont

#endif  // TAVRY_PDFRENDER_FONT_SYSFONT_SYSFONT_H_

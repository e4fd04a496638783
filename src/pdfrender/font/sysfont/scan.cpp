/*
 * Finds the fonts installed under a list of root directories and indexes their faces by full name.
 * Scan walks each root, and every file named like a font is opened just far enough to read its
 * table directory, name table and OS/2 table. Damaged or unreadable files and directories are
 * passed over without an error. The first face found under a name keeps it, so the order of the
 * roots sets precedence. Whole files are loaded later, by Data, which caches them under a mutex.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/fs.h"
#include "base/mutex.h"
#include "base/utf8.h"
#include "pdfrender/font/sysfont/sysfont.h"

namespace tavry::pdfrender::font::sysfont {

namespace {

// Like U32, this does not check bounds; callers make sure the bytes are there.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Bytes are widened before the shift, as a byte of 0x80 or more shifted by 24 would not fit an
// int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// An open font file read at offsets. Only regular files are opened: a device or a pipe named
// like a font could block the scan.
class FontFile {
 public:
  explicit FontFile(const std::string& path) {
    // With O_NONBLOCK, opening a pipe for reading returns at once instead of waiting for a writer;
    // the check that follows then turns it away.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd_);
      fd_ = -1;
    }
    // Reads are bounded by the size at opening. If the file shrinks afterwards, the read comes up
    // short and fails.
    if (fd_ >= 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~FontFile() {
    if (fd_ >= 0) close(fd_);
  }
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Exactly n bytes at the offset, or nothing (a failed or short read).
  std::optional<std::vector<uint8_t>> ReadExact(uint64_t offset, size_t n) const {
    // Subtracting, after offset is known to be within the file, avoids the overflow that offset +
    // n could have.
    if (offset > size_ || n > size_ - offset) return std::nullopt;
    std::vector<uint8_t> out(n);
    if (!ReadInto(offset, out)) return std::nullopt;
    return out;
  }

  // A table of its declared length: the bytes past the end of the file read as zero. Only what
  // the file holds is stored, so a length the file merely claims costs nothing.
  std::optional<std::vector<uint8_t>> ReadTable(uint64_t offset, uint32_t length) const {
    // In a file of 1000 bytes, a table at 900 with length 300 has 100 bytes held, and the other
    // 200 are filled in as zeros.
    uint64_t held = offset >= size_ ? 0 : std::min<uint64_t>(length, size_ - offset);
    std::vector<uint8_t> out(held);
    if (!ReadInto(offset, out)) return std::nullopt;
    // The tables read here (name, OS/2) are small; past the held bytes only zeros remain.
    out.resize(std::min<uint64_t>(length, held + kZeroTail), 0);
    return out;
  }

 private:
  // Zero bytes kept past the end of a truncated table: more than any name record can reach.
  static constexpr uint64_t kZeroTail = 1 << 20;

  bool ReadInto(uint64_t offset, std::vector<uint8_t>& out) const {
    size_t done = 0;
    while (done < out.size()) {
      // pread may return less than asked for, so the loop goes on from what has arrived.
      ssize_t n =
          pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the end of the file, which would otherwise loop forever.
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  uint64_t size_ = 0;
};

// The first directory record with the tag, read at its declared length (capped at kMaxTable).
std::optional<std::vector<uint8_t>> Table(const FontFile& f, const std::vector<uint8_t>& dir,
                                          std::string_view tag) {
  for (size_t at = 0; at + 16 <= dir.size(); at += 16) {
    // Only the first record with the tag counts: if it is too long, a later duplicate is not
    // tried.
    if (std::string_view(reinterpret_cast<const char*>(&dir[at]), 4) != tag) continue;
    uint32_t offset = U32(dir, at + 8), length = U32(dir, at + 12);
    if (length > kMaxTable) return std::nullopt;
    return f.ReadTable(offset, length);
  }
  return std::nullopt;
}

// n must be even and the range inside t; NameFromTT checks both before calling.
std::string FromUTF16(const std::vector<uint8_t>& t, size_t at, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i += 2) {
    char32_t u = U16(t, at + i);
    // A high surrogate joins with the low one after it, if that still lies within n. D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 4 <= n) {
      char32_t lo = U16(t, at + i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        base::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner becomes the replacement character.
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
    base::AppendRune(out, u);
  }
  return out;
}

// The name of the id from the first Macintosh Roman or Windows Unicode record; empty when the
// first such record lies outside the table (or, for Windows, has an odd or zero length).
std::string NameFromTT(const std::vector<uint8_t>& t, uint16_t id) {
  if (t.size() < 6) return "";
  size_t storage = U16(t, 4), count = U16(t, 2);
  // Once all the 12-byte records are known to fit after the 6-byte header, the loop can read them
  // unchecked.
  if (storage > t.size() || count * 12 + 6 > t.size()) return "";
  for (size_t r = 6; r < 6 + count * 12; r += 12) {
    if (U16(t, r + 6) != id) continue;
    uint16_t platform = U16(t, r), encoding = U16(t, r + 2);
    size_t length = U16(t, r + 8), start = storage + U16(t, r + 10);
    bool mac = platform == 1 && encoding == 0, windows = platform == 3 && encoding == 1;
    // Records of other platforms are skipped and the search goes on.
    if (!mac && !windows) continue;
    if (start + length > t.size()) return "";
    if (mac) return std::string(reinterpret_cast<const char*>(&t[start]), length);
    if (length == 0 || length % 2 != 0) return "";
    return FromUTF16(t, start, length);
  }
  return "";
}

// Compares the last four characters without regard to case, so "A.TTF" counts.
bool IsFontName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".otf" || ext == ".ttc" || ext == ".ttf";
}

uint32_t CharsetsOf(const std::optional<std::vector<uint8_t>>& os2) {
  uint32_t out = kLatin;
  // The code page bits end at byte 86. A shorter table, as in the oldest OS/2 version, or none
  // leaves the face as Latin only.
  if (!os2 || os2->size() < 86) return out;
  uint32_t pages = U32(*os2, 78);
  if (pages & (1u << 31)) out |= kSymbolSet;
  if (pages & (1u << 17)) out |= kShiftJIS;
  if (pages & (1u << 20)) out |= kBig5;
  if (pages & (1u << 18)) out |= kGB;
  // Two code pages, Wansung and Johab, share the one Korean flag.
  if (pages & (1u << 19 | 1u << 21)) out |= kKorean;
  return out;
}

}  // namespace

class Fonts::Scanner {
 public:
  explicit Scanner(Fonts& out) : out_(out) {}

  // Returns false once the file limit is passed, which ends every directory still open.
  bool ScanDir(int root, const std::string& rel, int depth) {
    // Too great a depth ends only this branch. It returns true, as does an unreadable directory,
    // so the siblings are still scanned.
    if (depth > kMaxDepth) return true;
    const std::string dir = rel.empty() ? out_.roots_[root] : out_.roots_[root] + "/" + rel;
    base::Result<std::vector<std::string>> names = base::ReadDirNames(dir);
    if (!names.ok()) return true;
    for (const std::string& name : *names) {
      const std::string path = rel.empty() ? name : rel + "/" + name;
      // Lstat does not follow links, so a linked directory is not entered and cannot cause a
      // cycle. A link named like a font still reaches ScanFile, where open follows it.
      base::Result<struct stat> st = base::Lstat(dir + "/" + name);
      if (st.ok() && S_ISDIR(st->st_mode)) {
        if (!ScanDir(root, path, depth + 1)) return false;
      } else if (IsFontName(name)) {
        // Counts files by name, even those that turn out not to be readable as fonts.
        if (++files_ > kMaxFiles) return false;
        ScanFile(root, path);
      }
    }
    return true;
  }

 private:
  void ScanFile(int root, const std::string& path) {
    FontFile f(out_.roots_[root] + "/" + path);
    if (!f.ok()) return;
    std::optional<std::vector<uint8_t>> head = f.ReadExact(0, 12);
    if (!head) return;
    // Without the collection tag the file holds one face, whose directory starts at offset 0.
    if (std::string_view(reinterpret_cast<const char*>(head->data()), 4) != "ttcf") {
      ReportFace(f, root, path, 0);
      return;
    }
    uint32_t count = U32(*head, 8);
    // Checked before the offsets are read, so a false count cannot demand a huge buffer.
    if (count > kMaxMembers) return;
    std::optional<std::vector<uint8_t>> offsets = f.ReadExact(12, size_t{count} * 4);
    if (!offsets) return;
    for (uint32_t i = 0; i < count; ++i) ReportFace(f, root, path, U32(*offsets, i * 4));
  }

  void ReportFace(const FontFile& f, int root, const std::string& path, uint32_t offset) {
    std::optional<std::vector<uint8_t>> head = f.ReadExact(offset, 12);
    if (!head) return;
    // The offset is widened first, as adding 12 to one near 2^32 would wrap round to the start of
    // the file.
    std::optional<std::vector<uint8_t>> dir =
        f.ReadExact(uint64_t{offset} + 12, size_t{U16(*head, 4)} * 16);
    if (!dir) return;
    std::optional<std::vector<uint8_t>> names = Table(f, *dir, "name");
    if (!names) return;
    // Name id 1 is the family and id 2 the style within it. Family "Foo" with "Bold" is listed as
    // "Foo Bold", with "Regular" as just "Foo".
    std::string family = NameFromTT(*names, 1);
    if (family.empty()) return;
    std::string sub = NameFromTT(*names, 2);
    std::string name = sub == "Regular" ? family : family + " " + sub;
    // Duplicates stop here, before the OS/2 table is read.
    if (out_.by_name_.find(name) != out_.by_name_.end()) return;
    auto face = std::make_unique<Face>();
    face->root = root;
    face->file = path;
    face->offset = offset;
    face->charsets = CharsetsOf(Table(f, *dir, "OS/2"));
    if (name.find("Serif") != std::string::npos) face->styles |= kSerif;
    if (sub.find("Italic") != std::string::npos || sub.find("Oblique") != std::string::npos) {
      face->styles |= kItalic;
    }
    if (sub.find("Bold") != std::string::npos) face->styles |= kForceBold;
    face->name = std::move(name);
    // The index holds a bare pointer while order_ owns the face. Moving the unique_ptr leaves the
    // Face where it is, so the pointer stays valid.
    out_.by_name_.emplace(face->name, face.get());
    out_.order_.push_back(std::move(face));
  }

  Fonts& out_;
  // One Scanner serves all the roots, so the file limit applies to their total.
  int64_t files_ = 0;
};

std::unique_ptr<Fonts> Scan(const std::vector<std::string>& roots) {
  auto out = std::make_unique<Fonts>();
  out->roots_ = roots;
  Fonts::Scanner scanner(*out);
  for (size_t r = 0; r < roots.size(); ++r) {
    // Reaching the limit ends the scan, but the faces found so far are kept and listed.
    if (!scanner.ScanDir(static_cast<int>(r), "", 0)) break;
  }
  for (const auto& [name, face] : out->by_name_) out->names_.push_back(name);
  std::sort(out->names_.begin(), out->names_.end());
  return out;
}

std::vector<std::string> DefaultDirs() {
  std::vector<std::string> dirs = {"/usr/share/fonts", "/usr/share/X11/fonts/Type1",
                                   "/usr/share/X11/fonts/TTF", "/usr/local/share/fonts"};
  // An empty HOME is treated as unset; otherwise "/.fonts" at the top of the file system would be
  // looked up.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    dirs.push_back(std::string(home) + "/.local/share/fonts");
    dirs.push_back(std::string(home) + "/.fonts");
  }
  std::vector<std::string> kept;
  for (const std::string& d : dirs) {
    struct stat st;
    // stat follows links, so a root that is itself a link to a directory is accepted.
    if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) kept.push_back(d);
  }
  return kept;
}

// The first call does the scan and later ones reuse it, so fonts installed afterwards do not
// appear. The object is never freed.
const Fonts& Default() {
  static const Fonts* fonts = Scan(DefaultDirs()).release();
  return *fonts;
}

// The name must match exactly, case included; an unknown one gives null. The face belongs to this
// object.
const Face* Fonts::Find(std::string_view name) const {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : it->second;
}

base::Result<std::pair<std::shared_ptr<const std::string>, uint32_t>> Fonts::Data(
    const Face& face) const {
  // The offset is not part of the key, so the members of a collection share one copy of the file.
  const std::string key = std::to_string(face.root) + ":" + face.file;
  {
    base::MutexLock lock(mu_);
    if (auto it = data_.find(key); it != data_.end()) {
      return std::pair<std::shared_ptr<const std::string>, uint32_t>(it->second, face.offset);
    }
  }
  base::Result<std::string> bytes = base::ReadFile(roots_.at(face.root) + "/" + face.file);
  // Failures are not cached, so a later call tries the file again.
  if (!bytes.ok()) return bytes.error();
  auto shared = std::make_shared<const std::string>(std::move(bytes).value());
  base::MutexLock lock(mu_);
  // The lock is not held during the read, so two threads may load the same file. The later one
  // replaces the entry, and the other's bytes live on through its own shared_ptr.
  data_.insert_or_assign(key, shared);
  return std::pair<std::shared_ptr<const std::string>, uint32_t>(shared, face.offset);
}

}  // namespace tavry::pdfrender::font::sysfont

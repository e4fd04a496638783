// Writes a ZIP archive entry by entry into a sink: every entry deflated (raw DEFLATE through
// zlib), its name a checked relative path flagged as UTF-8, no modification time (the format's
// earliest date, 1980-01-01), and ZIP64 records wherever a size, an offset or the number of
// entries does not fit the classic fields.
//
//   zipfile::Writer zip(sink);
//   TAVRY_RETURN_IF_ERROR(zip.Add("Plan.md", text));
//   TAVRY_RETURN_IF_ERROR(zip.Begin("assets/big.bin", size));
//   TAVRY_RETURN_IF_ERROR(zip.Write(chunk));  // as often as needed
//   TAVRY_RETURN_IF_ERROR(zip.End());
//   TAVRY_RETURN_IF_ERROR(zip.Finish());      // the central directory
//
// After any error but ErrBadName the archive is unusable and the writer refuses further calls.
//
// Thread safety: one writer is used by one thread at a time.
#ifndef TAVRY_ZIPFILE_ZIP_WRITER_H_
#define TAVRY_ZIPFILE_ZIP_WRITER_H_

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "zipfile/sink.h"

namespace tavry::zipfile {

// A name that would not extract inside the target folder, or is not UTF-8; nothing was written.
inline const base::Error ErrBadName = base::Error::New("zipfile: not a usable entry name");
inline const base::Error ErrWriterState = base::Error::New("zipfile: the writer cannot go on");
inline const base::Error ErrInputTooLarge =
    base::Error::New("zipfile: the entries hold more than the writer's limit");

// Whether `name` is non-empty, at most 65,535 bytes, valid UTF-8 without NUL or backslash, and
// a relative path whose elements are neither empty nor "." or "..".
bool NameOK(std::string_view name);

class Writer {
 public:
  // `sink` must outlive the writer and hold nothing yet. The entries may hold at most
  // `input_limit` bytes before compression together.
  explicit Writer(Sink& sink, uint64_t input_limit = UINT64_MAX);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Starts an entry. `size_hint` is how many bytes it is expected to hold: an entry that may
  // reach 4 GiB gets room for its ZIP64 sizes in the local header, which cannot grow later.
  // ErrBadName and ErrInputTooLarge for a hint past the limit (the writer goes on for both);
  // ErrWriterState inside an entry; the sink's errors.
  base::Result<void> Begin(std::string_view name, uint64_t size_hint);
  // Compresses bytes of the open entry; ErrInputTooLarge past the limit.
  base::Result<void> Write(std::string_view bytes);
  // Ends the open entry and fills in its local header. An entry begun with a small size hint
  // that reached 4 GiB fails here.
  base::Result<void> End();
  // Begin, Write and End of a whole entry.
  base::Result<void> Add(std::string_view name, std::string_view bytes);
  // Writes the central directory and end records; no call may follow.
  base::Result<void> Finish();

  // Uncompressed bytes written over all entries.
  uint64_t InputBytes() const { return input_; }

 private:
  struct Entry {
    std::string name;
    uint64_t offset = 0, compressed = 0, size = 0;
    uint32_t crc = 0;
    bool zip64_local = false;
  };
  base::Result<void> Deflate(int flush);
  base::Result<void> PatchLocal(const Entry& e);
  void WriteCentral(std::string& out, const Entry& e) const;
  void WriteEnd(std::string& out, uint64_t dir_offset, uint64_t dir_size) const;
  // Records `err` as the end of this writer.
  base::Error Broken(base::Error err);

  Sink& sink_;
  z_stream z_{};
  bool z_ready_ = false;
  std::vector<uint8_t> out_;
  std::vector<Entry> entries_;
  std::optional<Entry> open_;
  std::optional<base::Error> broken_;
  bool finished_ = false;
  uint64_t input_ = 0;
  uint64_t input_limit_;
};

}  // namespace tavry::zipfile

#endif  // TAVRY_ZIPFILE_ZIP_WRITER_H_

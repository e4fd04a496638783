/*
 * Turns named byte streams into a ZIP archive, appended to a sink from front to back apart from
 * patches to local headers. Begin appends a header with placeholder CRC and sizes, Write runs
 * bytes through one shared zlib stream into the sink, and End flushes that stream, patches the
 * header and keeps the entry for the directory. Finish then appends the central directory and end
 * records from the kept entries. `open_` marks an entry in progress, `finished_` a started Finish,
 * and `broken_` a failure that leaves the archive unusable.
 */
#include "zipfile/zip_writer.h"

#include <algorithm>

#include "base/utf8.h"
#include "zipfile/zip_format.h"

namespace tavry::zipfile {

namespace f = format;

namespace {

constexpr size_t kOutBuffer = 256 << 10;
// zlib counts input in 32-bit units; larger writes go in pieces.
constexpr size_t kMaxFeed = size_t{1} << 30;
// Deflate may grow incompressible bytes a little; an entry expected this large may pass 4 GiB.
constexpr uint64_t kZip64Hint = f::kMax32 - (f::kMax32 >> 6);

// ZIP integers are little-endian, so the low byte goes first on any host: 0x1234 becomes 34 12.
// Higher bits are dropped, so range checks belong to the callers.
void Put16(std::string& out, uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint64_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, (v >> 16) & 0xFFFF);
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, v & f::kMax32);
  Put32(out, v >> 32);
}
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool NameOK(std::string_view name) {
  if (name.empty() || name.size() > f::kMax16 || !base::ValidUTF8(name)) return false;
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return false;
  }
  size_t start = 0;
  // Each pass checks one element between slashes, so a leading, doubled or trailing slash shows up
  // as an empty element: "dir/" gives "dir" and then "", which is refused.
  while (true) {
    size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Writer::Writer(Sink& sink, uint64_t input_limit)
    : sink_(sink), out_(kOutBuffer), input_limit_(input_limit) {
  z_ready_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK;
  // A constructor cannot return a Result, so the failure is stored and Begin answers
  // ErrWriterState.
  if (!z_ready_) broken_ = base::Error::New("zipfile: zlib could not start deflating");
}

Writer::~Writer() {
  if (z_ready_) deflateEnd(&z_);
}

// Stores only the first error but hands back the one it was given, so a failing return can be
// wrapped even where an inner call already recorded its own.
base::Error Writer::Broken(base::Error err) {
  if (!broken_) broken_ = err;
  return err;
}

base::Result<void> Writer::Begin(std::string_view name, uint64_t size_hint) {
  if (broken_ || finished_ || open_) return ErrWriterState;
  if (!NameOK(name)) return base::Error::Wrap(std::string(name) + ": ", ErrBadName);
  // `input_` never passes the limit, so this subtraction cannot wrap, while `input_ + size_hint`
  // could.
  if (size_hint > input_limit_ - input_) return ErrInputTooLarge;
  Entry e;
  e.name = std::string(name);
  e.offset = sink_.Size();
  // The threshold is 4,294,967,295 less a 64th, or 4,227,858,432 bytes: a hint of 4,000,000,000
  // stays classic, one of 4,250,000,000 reserves ZIP64 room.
  e.zip64_local = size_hint >= kZip64Hint;
  std::string h;
  Put32(h, f::kLocalSig);
  Put16(h, e.zip64_local ? f::kNeededZip64 : f::kNeeded);
  Put16(h, f::kFlagUTF8);
  Put16(h, f::kMethodDeflate);
  Put16(h, f::kNoTime);
  Put16(h, f::kNoDate);
  Put32(h, 0);  // CRC-32 and sizes are filled in by End
  Put32(h, e.zip64_local ? f::kMax32 : 0);
  Put32(h, e.zip64_local ? f::kMax32 : 0);
  Put16(h, e.name.size());
  Put16(h, e.zip64_local ? f::kLocalZip64ExtraSize : 0);
  h += e.name;
  if (e.zip64_local) {
    Put16(h, f::kZip64ExtraID);
    Put16(h, f::kLocalZip64ExtraSize - 4);
    Put64(h, 0);
    Put64(h, 0);
  }
  if (auto r = sink_.Append(Bytes(h)); !r.ok()) return Broken(r.error());
  open_ = std::move(e);
  return {};
}

base::Result<void> Writer::Deflate(int flush) {
  while (true) {
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    int rc = deflate(&z_, flush);
    // Z_BUF_ERROR only means no progress was possible, as when the last round filled the buffer
    // exactly and nothing was left; the exit test below then ends the loop.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      return Broken(base::Error::New("zipfile: deflate failed"));
    }
    size_t made = out_.size() - z_.avail_out;
    if (made > 0) {
      if (auto r = sink_.Append({out_.data(), made}); !r.ok()) return Broken(r.error());
      open_->compressed += made;
    }
    // A full buffer may hide more pending output, so a plain write is done only when the input is
    // used up and room remains. Finishing may take several buffers and is done only at
    // Z_STREAM_END.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out > 0)) {
      return {};
    }
  }
}

base::Result<void> Writer::Write(std::string_view bytes) {
  if (broken_ || !open_) return ErrWriterState;
  // Unlike in Begin, passing the limit here is final, since part of the entry may already be in
  // the sink.
  if (bytes.size() > input_limit_ - input_) return Broken(ErrInputTooLarge);
  open_->size += bytes.size();
  input_ += bytes.size();
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kMaxFeed);
    bytes.remove_prefix(piece.size());
    // The CRC covers the uncompressed bytes and carries on from piece to piece; each entry starts
    // at 0, zlib's initial value.
    open_->crc = static_cast<uint32_t>(
        crc32_z(open_->crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z_.avail_in = static_cast<uInt>(piece.size());
    TAVRY_RETURN_IF_ERROR(Deflate(Z_NO_FLUSH));
  }
  return {};
}

base::Result<void> Writer::PatchLocal(const Entry& e) {
  std::string fields;
  Put32(fields, e.crc);
  if (!e.zip64_local) {
    // The maximum itself is refused too: readers take 0xFFFFFFFF as a sign to look in a ZIP64
    // field, and this header has no room for one.
    if (e.compressed >= f::kMax32 || e.size >= f::kMax32) {
      return Broken(base::Error::New("zipfile: " + e.name +
                                     " grew past 4 GiB after it began as a small entry"));
    }
    Put32(fields, e.compressed);
    Put32(fields, e.size);
    return sink_.WriteAt(e.offset + f::kLocalCrcAt, Bytes(fields));
  }
  TAVRY_RETURN_IF_ERROR(sink_.WriteAt(e.offset + f::kLocalCrcAt, Bytes(fields)));
  std::string sizes;
  // The ZIP64 field holds the uncompressed size first, the reverse of the classic order above. The
  // write below skips the fixed header, the name and the field's 4-byte ID and length.
  Put64(sizes, e.size);
  Put64(sizes, e.compressed);
  return sink_.WriteAt(e.offset + f::kLocalSize + e.name.size() + 4, Bytes(sizes));
}

base::Result<void> Writer::End() {
  if (broken_ || !open_) return ErrWriterState;
  z_.next_in = nullptr;
  z_.avail_in = 0;
  TAVRY_RETURN_IF_ERROR(Deflate(Z_FINISH));
  // Drops the stream's history so the next entry decompresses on its own. Deflate counts into
  // `open_`, so the entry is moved out only after the final flush.
  deflateReset(&z_);
  Entry e = std::move(*open_);
  open_.reset();
  if (auto r = PatchLocal(e); !r.ok()) return Broken(r.error());
  entries_.push_back(std::move(e));
  return {};
}

base::Result<void> Writer::Add(std::string_view name, std::string_view bytes) {
  TAVRY_RETURN_IF_ERROR(Begin(name, bytes.size()));
  TAVRY_RETURN_IF_ERROR(Write(bytes));
  return End();
}

void Writer::WriteCentral(std::string& out, const Entry& e) const {
  // A local header that reserved ZIP64 sizes is matched by the central one, as readers compare.
  const bool big_sizes = e.zip64_local || e.size >= f::kMax32 || e.compressed >= f::kMax32;
  const bool big_offset = e.offset >= f::kMax32;
  std::string extra;
  if (big_sizes || big_offset) {
    Put16(extra, f::kZip64ExtraID);
    Put16(extra, (big_sizes ? 16 : 0) + (big_offset ? 8 : 0));
    if (big_sizes) {
      Put64(extra, e.size);
      Put64(extra, e.compressed);
    }
    if (big_offset) Put64(extra, e.offset);
  }
  Put32(out, f::kCentralSig);
  Put16(out, f::kMadeByUnix);
  Put16(out, extra.empty() ? f::kNeeded : f::kNeededZip64);
  Put16(out, f::kFlagUTF8);
  Put16(out, f::kMethodDeflate);
  Put16(out, f::kNoTime);
  Put16(out, f::kNoDate);
  Put32(out, e.crc);
  Put32(out, big_sizes ? f::kMax32 : e.compressed);
  Put32(out, big_sizes ? f::kMax32 : e.size);
  Put16(out, e.name.size());
  Put16(out, extra.size());
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, f::kExternalAttrs);
  Put32(out, big_offset ? f::kMax32 : e.offset);
  out += e.name;
  out += extra;
}

void Writer::WriteEnd(std::string& out, uint64_t dir_offset, uint64_t dir_size) const {
  const uint64_t n = entries_.size();
  // A count of exactly 65,535 already needs ZIP64, because readers take that value as a sign to
  // look there.
  const bool zip64 = n >= f::kMax16 || dir_offset >= f::kMax32 || dir_size >= f::kMax32;
  if (zip64) {
    // Finish appends this record right behind the directory, so a directory at 1,000 that is 200
    // bytes long puts it at 1,200.
    const uint64_t end64_at = dir_offset + dir_size;
    Put32(out, f::kZip64EndSig);
    Put64(out, f::kZip64EndSize - 12);  // the record's size after this field
    Put16(out, f::kMadeByUnix);
    Put16(out, f::kNeededZip64);
    Put32(out, 0);  // disk
    Put32(out, 0);  // directory disk
    Put64(out, n);
    Put64(out, n);
    Put64(out, dir_size);
    Put64(out, dir_offset);
    Put32(out, f::kZip64LocatorSig);
    Put32(out, 0);  // disk of the ZIP64 end record
    Put64(out, end64_at);
    Put32(out, 1);  // disks
  }
  Put32(out, f::kEndSig);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, zip64 ? f::kMax16 : n);
  Put16(out, zip64 ? f::kMax16 : n);
  Put32(out, zip64 ? f::kMax32 : dir_size);
  Put32(out, zip64 ? f::kMax32 : dir_offset);
  Put16(out, 0);
}

base::Result<void> Writer::Finish() {
  if (broken_ || open_ || finished_) return ErrWriterState;
  finished_ = true;
  const uint64_t dir_offset = sink_.Size();
  std::string dir;
  for (const Entry& e : entries_) {
    WriteCentral(dir, e);
    // Flushing at 256 KiB bounds the buffer when there are many entries. `dir` may then hold just
    // the tail, so the directory's size is measured from the sink.
    if (dir.size() >= kOutBuffer) {
      if (auto r = sink_.Append(Bytes(dir)); !r.ok()) return Broken(r.error());
      dir.clear();
    }
  }
  if (auto r = sink_.Append(Bytes(dir)); !r.ok()) return Broken(r.error());
  std::string end;
  WriteEnd(end, dir_offset, sink_.Size() - dir_offset);
  if (auto r = sink_.Append(Bytes(end)); !r.ok()) return Broken(r.error());
  return {};
}

}  // namespace tavry::zipfile

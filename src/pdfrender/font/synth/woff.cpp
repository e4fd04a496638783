/*
 * Wraps an OpenType file as WOFF 1.0: each table goes through Compress, and the results are laid
 * out behind a new header and directory. Sizes have to be known before anything is written, so
 * WOFF compresses all the tables first and writes in a second pass. The zlib streams come from one
 * pool for the whole process; its mutex is held only to take or return a stream, so threads can
 * compress side by side.
 */
#include <zlib.h>

#include <memory>
#include <vector>

#include "base/mutex.h"
#include "pdfrender/font/synth/synth.h"

namespace tavry::pdfrender::font::synth {

namespace {

constexpr size_t kCompressFrom = 128;

// Compressors at the best level, kept between tables and pages: setting one up costs more
// than a small table's compression.
class Pool {
 public:
  struct Deflater {
    z_stream z{};
    bool ok = false;
    // If zlib cannot set up, ok stays false and Compress stores the table as it is.
    Deflater() { ok = deflateInit(&z, Z_BEST_COMPRESSION) == Z_OK; }
    ~Deflater() {
      if (ok) deflateEnd(&z);
    }
    // zlib's state points back at its z_stream, so a Deflater has to stay at one address; only the
    // unique_ptr moves.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
  };

  std::unique_ptr<Deflater> Take() {
    base::MutexLock lock(mu_);
    if (free_.empty()) return std::make_unique<Deflater>();
    std::unique_ptr<Deflater> d = std::move(free_.back());
    free_.pop_back();
    return d;
  }
  void Give(std::unique_ptr<Deflater> d) {
    base::MutexLock lock(mu_);
    free_.push_back(std::move(d));
  }

 private:
  base::Mutex mu_;
  std::vector<std::unique_ptr<Deflater>> free_ ABSL_GUARDED_BY(mu_);
};

Pool& Compressors() {
  // Never destroyed, so it remains usable while the process exits.
  static Pool* pool = new Pool();
  return *pool;
}

uint32_t Be32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; k++) v = v << 8 | static_cast<uint8_t>(b[at + k]);
  return v;
}

void Be(std::string& dst, uint64_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    dst += static_cast<char>(static_cast<uint8_t>((v >> shift) & 0xFF));
  }
}

}  // namespace

std::string Compress(std::string_view table) {
  if (table.size() < kCompressFrom) return std::string(table);
  std::unique_ptr<Pool::Deflater> d = Compressors().Take();
  std::string out;
  // A stream from the pool is still at the end of its last table and has to be reset first.
  if (d->ok && deflateReset(&d->z) == Z_OK) {
    // With this much room a single Z_FINISH call can complete the table.
    out.resize(deflateBound(&d->z, table.size()));
    d->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(table.data()));
    d->z.avail_in = static_cast<uInt>(table.size());
    d->z.next_out = reinterpret_cast<Bytef*>(out.data());
    d->z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&d->z, Z_FINISH) == Z_STREAM_END) {
      out.resize(d->z.total_out);
    } else {
      out = table;
    }
  } else {
    out = table;
  }
  Compressors().Give(std::move(d));
  // Readers take equal lengths to mean uncompressed data, so a result that saves nothing must be
  // given up for the raw bytes.
  if (out.size() >= table.size()) return std::string(table);
  return out;
}

std::string WOFF(std::string_view otf) {
  const size_t n = static_cast<uint8_t>(otf[4]) << 8 | static_cast<uint8_t>(otf[5]);
  struct Entry {
    uint32_t tag, checksum, orig_len;
    std::string comp;
    size_t offset = 0;
  };
  std::vector<Entry> entries;
  // Tables follow the 44-byte header and 20 bytes per entry: with nine tables the first is at 224.
  size_t at = 44 + 20 * n;
  for (size_t i = 0; i < n; i++) {
    const size_t rec = 12 + 16 * i;
    const uint32_t off = Be32(otf, rec + 8), len = Be32(otf, rec + 12);
    Entry e{Be32(otf, rec), Be32(otf, rec + 4), len, Compress(otf.substr(off, len)), at};
    // This rounding must match the padding in the last loop, or the offsets written would miss
    // their tables.
    at += (e.comp.size() + 3) / 4 * 4;
    entries.push_back(std::move(e));
  }
  std::string out = "wOFF";
  out.append(otf.substr(0, 4));
  // After the loop at is the length of the whole file.
  Be(out, at, 4);
  Be(out, n, 2);
  Be(out, 0, 2);
  Be(out, otf.size(), 4);
  Be(out, 1, 2);
  Be(out, 0, 2);
  out.append(20, '\0');
  for (const Entry& e : entries) {
    Be(out, e.tag, 4);
    Be(out, e.offset, 4);
    Be(out, e.comp.size(), 4);
    Be(out, e.orig_len, 4);
    Be(out, e.checksum, 4);
  }
  for (const Entry& e : entries) {
    out += e.comp;
    out.resize((out.size() + 3) / 4 * 4, '\0');
  }
  return out;
}

}  // namespace tavry::pdfrender::font::synth

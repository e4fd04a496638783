// Reads of a connection through a buffer, so that a frame's header and a small payload cost one
// read of the connection between them rather than one each; a read of 16 KiB or more that finds
// the buffer empty goes straight through. Writes pass through unbuffered.
//
// Thread safety: one reader, as the connection allows; Write as the connection allows.
#ifndef TAVRY_CLOUDMUX_BUFFERED_READER_H_
#define TAVRY_CLOUDMUX_BUFFERED_READER_H_

#include <cstddef>
#include <vector>

#include "base/conn.h"

namespace tavry::cloudmux {

class BufferedReader : public base::Conn {
 public:
  // REQUIRES: `conn` outlives the reader.
  explicit BufferedReader(base::Conn& conn, size_t size = 131072) : conn_(conn), buffer_(size) {}

  // What the buffer holds, else one read of the connection; its errors as they are.
  base::Result<size_t> Read(std::span<char> into) override;
  base::Result<void> Write(std::string_view bytes) override { return conn_.Write(bytes); }

 private:
  base::Conn& conn_;
  std::vector<char> buffer_;
  size_t at_ = 0;
  size_t end_ = 0;
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_BUFFERED_READER_H_

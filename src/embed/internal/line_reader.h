// Lines of a stream, each at most 1 MiB, read in blocks of 64 KiB.
#ifndef TAVRY_EMBED_INTERNAL_LINE_READER_H_
#define TAVRY_EMBED_INTERNAL_LINE_READER_H_

#include <istream>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::embed::internal {

inline constexpr size_t kMaxLine = 1 << 20;

class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed, valid until the next call; false at the end. A final
  // line without a line feed counts; nothing after a final line feed does. Fails on a read error
  // and on a line over kMaxLine bytes.
  base::Result<bool> Next(std::string_view* line);

 private:
  bool Fill();  // false at the end of the stream

  std::istream& in_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace tavry::embed::internal

#endif  // TAVRY_EMBED_INTERNAL_LINE_READER_H_

// Lines of a stream up to a length the reader is given, read in blocks of 64 KiB, so a file
// without line feeds never grows the buffer past that length.
//
//   LineReader lines(in, 64 << 10, Error::New("x: reading failed"), Error::New("x: line too
//   long")); std::string_view line; while (*lines.Next(&line)) use(line);   // check the Result
//   first
#ifndef TAVRY_BASE_LINE_READER_H_
#define TAVRY_BASE_LINE_READER_H_

#include <istream>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tavry::base {

class LineReader {
 public:
  // `read_failed` and `too_long` are returned as they are, so callers keep their own texts.
  LineReader(std::istream& in, size_t max_line, Error read_failed, Error too_long)
      : in_(in),
        max_line_(max_line),
        read_failed_(std::move(read_failed)),
        too_long_(std::move(too_long)) {}

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed, valid until the next call; false at the end. A final
  // line without a line feed counts; nothing after a final line feed does. Fails on a read error
  // and on a line over max_line bytes.
  base::Result<bool> Next(std::string_view* line);

 private:
  bool Fill();  // false at the end of the stream

  std::istream& in_;
  size_t max_line_;
  Error read_failed_, too_long_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_LINE_READER_H_

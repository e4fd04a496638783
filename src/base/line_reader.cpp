/*
 * Cuts lines out of a buffer that Fill tops up block by block, with `pos_` marking the first byte
 * not yet handed out.
 */
#include "base/line_reader.h"

namespace tavry::base {
namespace {

constexpr size_t kBlock = 64 << 10;

}  // namespace

bool LineReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    // Moves the buffer's contents, which ends the validity of the line returned before.
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  size_t old = buf_.size();
  buf_.resize(old + kBlock);
  in_.read(buf_.data() + old, static_cast<std::streamsize>(kBlock));
  size_t got = static_cast<size_t>(in_.gcount());
  buf_.resize(old + got);
  // A short read means that the stream has ended or failed.
  if (got < kBlock) eof_ = true;
  return got > 0;
}

base::Result<bool> LineReader::Next(std::string_view* line) {
  size_t searched = pos_;
  while (true) {
    size_t nl = buf_.find('\n', searched);
    if (nl != std::string::npos) {
      if (nl - pos_ > max_line_) break;
      *line = std::string_view(buf_).substr(pos_, nl - pos_);
      pos_ = nl + 1;
      return true;
    }
    if (buf_.size() - pos_ > max_line_) break;
    // Kept relative to `pos_` because Fill shifts the buffer; bytes already searched are not
    // searched again.
    searched = buf_.size() - pos_;
    bool more = Fill();
    searched += pos_;  // Fill moved the unread bytes to the front
    if (in_.bad()) return read_failed_;
    if (!more) {
      if (pos_ == buf_.size()) return false;
      *line = std::string_view(buf_).substr(pos_);
      pos_ = buf_.size();
      return true;
    }
  }
  return too_long_;
}

}  // namespace tavry::base

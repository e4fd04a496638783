/*
 * Cuts fields out of the text by searching forward with memchr, one line at a time. FindLineEnd()
 * sets the offsets of the current line together, and pos_ moves from field to field within it.
 * Reading a record's last field moves on to the next line at once, so between records the offsets
 * already describe the line to look at next. The first error is kept and makes every later
 * NextRecord() and NextField() return false.
 */
#include "directory/internal/csv_records.h"

#include <fmt/format.h>

#include <cstring>

#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::directory::internal {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

}  // namespace

CsvRecords::CsvRecords(std::string_view text) : text_(text) { FindLineEnd(); }

void CsvRecords::FindLineEnd() {
  size_t left = text_.size() - line_start_;
  const void* lf = left == 0 ? nullptr : std::memchr(text_.data() + line_start_, '\n', left);
  size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - text_.data())
                             : text_.size();
  line_has_lf_ = lf != nullptr;
  // Taken before a CR is cut off, since it must point past the whole line ending: for "a\r\n" it
  // is 3 while content_end_ becomes 1.
  next_line_ = line_has_lf_ ? end + 1 : end;
  // A CR before the LF belongs to the line ending; so does one that ends the text.
  if (end > line_start_ && text_[end - 1] == '\r') --end;
  content_end_ = end;
}

void CsvRecords::NextLine() {
  line_start_ = next_line_;
  ++line_;
  FindLineEnd();
}

void CsvRecords::EndRecord() {
  in_record_ = false;
  NextLine();
}

bool CsvRecords::NextRecord() {
  if (error_) return false;
  std::string_view rest;
  // Left-over fields are parsed, not jumped over, because a quoted one may run on over several
  // lines. A fault in them ends the reading too.
  while (in_record_ && NextField(rest)) {
  }
  if (error_) return false;
  for (;;) {
    if (line_start_ >= text_.size()) return false;
    if (content_end_ > line_start_) break;
    NextLine();
  }
  pos_ = line_start_;
  record_line_ = line_;
  in_record_ = true;
  return true;
}

size_t CsvRecords::SkipSpace(size_t at) const {
  while (at < content_end_) {
    auto c = static_cast<unsigned char>(text_[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++at;
      continue;
    }
    if (c < 0x80) break;
    // The text is cut at content_end_ so that decoding cannot run on into the line ending.
    base::DecodedRune d = base::DecodeRune(text_.substr(0, content_end_), at);
    if (!base::IsSpace(d.rune)) break;
    at += d.width;
  }
  return at;
}

bool CsvRecords::NextField(std::string_view& field) {
  if (!in_record_ || error_) return false;
  size_t at = SkipSpace(pos_);
  quoted_ = at < content_end_ && text_[at] == '"';
  if (quoted_) return QuotedField(at, field);
  const char* data = text_.data();
  const void* comma = std::memchr(data + at, ',', content_end_ - at);
  size_t end =
      comma != nullptr ? static_cast<size_t>(static_cast<const char*>(comma) - data) : content_end_;
  field = text_.substr(at, end - at);
  if (const void* quote = std::memchr(field.data(), '"', field.size())) {
    return Fail(static_cast<size_t>(static_cast<const char*>(quote) - data), kBareQuote);
  }
  // After a comma there is one more field even if nothing follows: "a," gives "a" and then an
  // empty field, whose reading ends the record.
  if (comma != nullptr) {
    pos_ = end + 1;
  } else {
    EndRecord();
  }
  return true;
}

bool CsvRecords::QuotedField(size_t open, std::string_view& field) {
  const char* data = text_.data();
  unquoted_.clear();
  size_t at = open + 1;
  for (;;) {
    const void* found = std::memchr(data + at, '"', content_end_ - at);
    if (found == nullptr) {
      unquoted_.append(data + at, content_end_ - at);
      if (!line_has_lf_) return Fail(content_end_, kQuote);  // the text ends inside the quotes
      unquoted_.push_back('\n');
      NextLine();
      at = line_start_;
      continue;
    }
    size_t quote = static_cast<size_t>(static_cast<const char*>(found) - data);
    unquoted_.append(data + at, quote - at);
    size_t after = quote + 1;
    if (after < content_end_ && text_[after] == '"') {
      unquoted_.push_back('"');
      at = after + 1;
      continue;
    }
    if (after == content_end_) {
      EndRecord();
    } else if (text_[after] == ',') {
      pos_ = after + 1;
    } else {
      return Fail(after, kQuote);
    }
    field = unquoted_;
    return true;
  }
}

bool CsvRecords::Fail(size_t at, std::string_view what) {
  size_t column = at - line_start_ + 1;
  // The lines differ only when a quoted field has crossed a line break. The column counts from the
  // current line's start: in a"b the quote is at offset 1, hence column 2.
  if (record_line_ == line_) {
    error_ =
        base::Error::New(fmt::format("parse error on line {}, column {}: {}", line_, column, what));
  } else {
    error_ =
        base::Error::New(fmt::format("record on line {}; parse error on line {}, column {}: {}",
                                     record_line_, line_, column, what));
  }
  in_record_ = false;
  return false;
}

}  // namespace tavry::directory::internal

// The records of comma-separated text, read one field at a time so that nothing is held beyond
// the field being read, however many fields a record has.
//
//   CsvRecords in(text);
//   while (in.NextRecord()) {
//     std::string_view field;
//     while (in.NextField(field)) use(field);
//   }
//   if (in.error()) return *in.error();
//
// The form read: fields separated by ","; a field whose first byte (after white space) is a
// double quote runs to the next lone quote and may hold commas, doubled quotes (one quote each)
// and line breaks; leading white space of every field is skipped; records may have any number of
// fields; empty lines are no records; there are no comment lines. Lines end in LF or CR LF, and a
// CR LF inside a quoted field reads as LF. A quote inside an unquoted field, or anything but ","
// or the line's end after a closing quote, or a quoted field still open at the end of the text,
// stops the reading with an error naming the line and the column (of bytes, from 1).
//
// No library reads exactly this form with this error handling and without holding a whole record,
// hence a reader of our own.
//
// Thread safety: one reader per thread; the text must outlive it.
#ifndef TAVRY_DIRECTORY_INTERNAL_CSV_RECORDS_H_
#define TAVRY_DIRECTORY_INTERNAL_CSV_RECORDS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavry::directory::internal {

class CsvRecords {
 public:
  explicit CsvRecords(std::string_view text);
  CsvRecords(const CsvRecords&) = delete;
  CsvRecords& operator=(const CsvRecords&) = delete;

  // Moves to the next record, skipping what is left of the current one; false at the end of the
  // text or after an error.
  bool NextRecord();
  // The record's next field; false after its last field or on an error. A record has at least
  // one field. An unquoted field is a view into the text; a quoted one lives in the reader until
  // the next call (field_was_quoted() tells which).
  bool NextField(std::string_view& field);
  bool field_was_quoted() const { return quoted_; }
  // The reading's failure, once there was one.
  const std::optional<base::Error>& error() const { return error_; }

 private:
  // Sets the end of the current line's content (before its LF or CR LF) and its next line.
  void FindLineEnd();
  void NextLine();
  void EndRecord();
  size_t SkipSpace(size_t at) const;
  bool Fail(size_t at, std::string_view what);
  bool QuotedField(size_t open, std::string_view& field);

  std::string_view text_;
  size_t pos_ = 0;         // where the next field begins
  size_t line_start_ = 0;  // the current line's first byte
  size_t content_end_ = 0;
  size_t next_line_ = 0;
  bool line_has_lf_ = false;
  size_t line_ = 1;
  size_t record_line_ = 1;
  bool in_record_ = false;
  bool quoted_ = false;
  std::string unquoted_;  // the current quoted field without its quotes
  std::optional<base::Error> error_;
};

}  // namespace tavry::directory::internal

#endif  // TAVRY_DIRECTORY_INTERNAL_CSV_RECORDS_H_

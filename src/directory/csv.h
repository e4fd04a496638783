// A people directory from CSV text, whatever file it came from (a spreadsheet export, a script's
// output).
//
//   TAVRY_ASSIGN_OR_RETURN(directory::Snapshot snap, directory::ParseCSV(text));
//
// The first record is the header: each cell, trimmed and lower-cased, names its column, and of
// two equal names the later column wins. The columns read are "id" (required), "login" (else the
// id), "email", "name" (else the login), "active" (empty, "1", "yes", "true", "active" or
// "enabled" for true; "0", "no", "false", "disabled" or "inactive" for false; in any case) and
// "groups" (names separated by ";", each naming a group by that text). A leading byte-order mark
// is dropped, so that a spreadsheet's export still has its "id" column.
#ifndef TAVRY_DIRECTORY_CSV_H_
#define TAVRY_DIRECTORY_CSV_H_

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "directory/snapshot.h"

namespace tavry::directory {

// Texts longer than this are refused unread.
inline constexpr size_t kMaxCsvBytes = 16 << 20;

// The validated snapshot of provider "csv", or an error wrapping ErrInvalidSnapshot: the
// reader's own message for malformed text, "empty file", "no \"id\" column in the header", "line
// %d has no id", "line %d: active is %q", "more than 100000 people", "the text is over 16 MiB",
// or Validate's. Line numbers count records: the header is line 1, and a record with line breaks
// inside quotes counts once; a data record that is one blank field is skipped but counted.
base::Result<Snapshot> ParseCSV(std::string_view text);

}  // namespace tavry::directory

#endif  // TAVRY_DIRECTORY_CSV_H_

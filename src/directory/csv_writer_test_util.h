// For tests, fuzz targets and benchmarks: a validated snapshot written as CSV text that ParseCSV
// reads back as the same snapshot (header "id,login,email,name,active,groups", every cell
// quoted, a person's groups joined with ";").
#ifndef TAVRY_DIRECTORY_CSV_WRITER_TEST_UTIL_H_
#define TAVRY_DIRECTORY_CSV_WRITER_TEST_UTIL_H_

#include <string>

#include "directory/snapshot.h"

namespace tavry::directory::testing {

// REQUIRES: `snap` passed Validate and holds what CSV can carry: trimmed cells, group ids equal
// to their names and free of ";", no group without members.
std::string WriteCSV(const Snapshot& snap);

}  // namespace tavry::directory::testing

#endif  // TAVRY_DIRECTORY_CSV_WRITER_TEST_UTIL_H_

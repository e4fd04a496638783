// What an export of the vault wrote, as the front end shows it, and the name it suggests for the
// archive.
#ifndef TAVRY_RECONCILE_COORDINATOR_EXPORT_RESULT_H_
#define TAVRY_RECONCILE_COORDINATOR_EXPORT_RESULT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"

namespace tavry::reconcile {

inline const base::Error ErrExportInsideVault =
    base::Error::New("reconcile: an export cannot be written inside the vault it copies");
// An archive built in memory holds at most kExportBytesLimit of notes and files.
inline constexpr uint64_t kExportBytesLimit = uint64_t{256} << 20;
inline const base::Error ErrExportTooLarge = base::Error::New(
    "reconcile: the notes and files are more than 256 MiB; save the copy to a file instead");

struct ExportResult {
  std::string path;  // absolute; empty for an archive in memory
  int notes = 0, assets = 0, threads = 0;
  int64_t bytes = 0;                // the archive's size
  std::vector<std::string> failed;  // entries that could not be produced
};
// {"path", "notes", "assets", "bytes", "threads", "failed" (left out when empty)}.
void WriteJson(base::JsonWriter& w, const ExportResult& r);

struct ExportedArchive {
  std::string bytes;
  ExportResult result;
};

// "<last element of root> <local time as 2006-01-02 1504>.zip".
std::string ExportNameFor(const std::string& root, int64_t now_ms);

// A Unix ms time in UTC as 2006-01-02T15:04:05Z, milliseconds dropped; "" for 0.
std::string IsoMillis(int64_t unix_ms);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_EXPORT_RESULT_H_

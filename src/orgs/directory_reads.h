// People directories read by a manager and held in memory for a short while, so that a plan can
// be shown from one reading and then carried out from the same one. The held snapshots are one
// table for the whole process, shared by every organisation and window; a token names one of
// them for an hour from its reading.
//
//   TAVRY_ASSIGN_OR_RETURN(DirectoryRead read, ReadRealmDirectory(ctx, {.kind = "csv", .csv = t}));
//   std::shared_ptr<const directory::Snapshot> snap = HeldDirectoryRead(read.token);
//
// A source's password serves the one read: it is never kept with the snapshot or its token.
//
// Thread safety: any thread; the table has a lock of its own, never held across a read.
#ifndef TAVRY_ORGS_DIRECTORY_READS_H_
#define TAVRY_ORGS_DIRECTORY_READS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "directory/snapshot.h"

namespace tavry::orgs {

inline const base::Error ErrUnknownDirectoryKind = base::Error::New("unknown directory kind");
inline constexpr int64_t kHeldReadMillis = 60 * 60 * 1000;
// The most snapshots held at once (each up to the readers' own bounds); one more drops the
// oldest.
inline constexpr size_t kMostHeldReads = 16;

// How to read a directory: "csv" reads `csv`; "nextcloud" reads the server at `url` as `user`
// with the app password `password`.
struct DirectorySource {
  std::string kind, csv, url, user, password;
};

// JSON: "token", "provider", "people", "groups" (lists, never null).
struct DirectoryRead {
  std::string token, provider;
  std::vector<directory::Person> people;
  std::vector<directory::Group> groups;
};
void WriteJson(base::JsonWriter& w, const DirectoryRead& read);

// Reads the source (a Nextcloud server under `ctx`) and holds the snapshot: the reader's error,
// or "unknown directory kind: %q".
base::Result<DirectoryRead> ReadRealmDirectory(const base::Context& ctx,
                                               const DirectorySource& source);

// Holds `snap` as read at `read_at`, first dropping every snapshot read over an hour before it,
// then the oldest while the table is full; its token is 16 hexadecimal digits of fresh random
// bytes.
DirectoryRead HoldDirectoryRead(directory::Snapshot snap, int64_t read_at = base::NowUnixMillis());

// The snapshot held under `token`; nothing when it is unknown or was read over an hour ago.
std::shared_ptr<const directory::Snapshot> HeldDirectoryRead(const std::string& token);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DIRECTORY_READS_H_

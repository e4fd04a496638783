// What changed in a note or folder since this person last saw it, and the marks that say they
// saw it, as a vault's device sync keeps them. Until a vault has such records the catch-up calls
// answer kNoDeviceSync.
//
//   NoteCatchups* c = CatchupsOf(*coordinator);
//   if (c == nullptr) return base::Error::New(kNoDeviceSync);
//
// Thread safety: the lookup may be set and used from any thread.
#ifndef TAVRY_TAVRY_HOST_NOTE_CATCHUPS_H_
#define TAVRY_TAVRY_HOST_NOTE_CATCHUPS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

inline constexpr char kNoDeviceSync[] = "device sync is not available";

// One run of versions by one author.
struct CatchupChange {
  std::string author, author_name;
  bool is_self = false;      // the reader's own change, from another device
  int64_t from = 0, to = 0;  // Unix milliseconds
  int versions = 0;
  std::vector<std::string> added, removed;
  bool truncated = false;
};

struct NoteCatchup {
  std::string rel, title;
  bool unseen = false;  // the seen mark could not be placed in the note's history
  bool seen = false;
  int64_t seen_at = 0;
  std::vector<CatchupChange> changes;
};

struct FolderCatchup {
  std::string rel;
  bool unseen = false;
  int64_t seen_at = 0;
  std::vector<std::string> authors;
  int more = 0;
};

class NoteCatchups {
 public:
  virtual ~NoteCatchups() = default;
  virtual base::Result<NoteCatchup> Catchup(const std::string& rel) = 0;
  // Leaves out the notes `skip` reports true for; a null filter skips none.
  virtual base::Result<FolderCatchup> FolderCatchupOf(
      const std::string& rel, const std::function<bool(const std::string&)>& skip) = 0;
  virtual base::Result<void> MarkSeen(const std::string& rel) = 0;
  virtual base::Result<void> MarkFolderSeen(const std::string& rel) = 0;
};

// The vault's catch-up records; null while it keeps none.
std::shared_ptr<NoteCatchups> CatchupsOf(reconcile::Coordinator& vault);
// Replaces the lookup (tests hand in records of their own); an empty one restores the default.
void SetCatchupsForTesting(std::function<std::shared_ptr<NoteCatchups>(reconcile::Coordinator&)>);

// The record's fields, without braces, for replies that extend it.
void WriteCatchupFields(base::JsonWriter& w, const NoteCatchup& c);
void WriteJson(base::JsonWriter& w, const CatchupChange& c);
void WriteJson(base::JsonWriter& w, const FolderCatchup& c);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_NOTE_CATCHUPS_H_

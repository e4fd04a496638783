// What a catch-up reads of the vault: the notes at paths, their store revisions, heads and
// versions, their words at a version, the folder registry and the note list.
// The vault answers through VaultCatchupSource; tests hand in histories of their own.
#ifndef TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_SOURCE_H_
#define TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_SOURCE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/providers.h"
#include "vsync/docstore/note_versions.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// Member id (32 hex digits) -> display name, and the member ids that are this person's own.
struct CatchupAuthors {
  std::map<std::string, std::string> names;
  std::set<std::string> mine;
};

class CatchupSource {
 public:
  virtual ~CatchupSource() = default;
  virtual std::optional<vsync::NoteID> NoteAt(const std::string& rel) = 0;
  // Takes in an edit of the note's file that waits to be absorbed.
  virtual void Checkpoint(const vsync::NoteID& note) = 0;
  virtual uint64_t Revision(const vsync::NoteID& note) = 0;
  // The version string of the note's stored heads; "" when it has none or they cannot be read.
  virtual std::string FrontierKey(const vsync::NoteID& note) = 0;
  // The versions a history lists, oldest first, without the bookkeeping changes.
  virtual base::Result<std::vector<vsync::Version>> History(const vsync::NoteID& note) = 0;
  // Every stored version, bookkeeping included, oldest first.
  virtual base::Result<std::vector<vsync::Version>> Versions(const vsync::NoteID& note) = 0;
  // The title the note's record holds; "" when none.
  virtual std::string RecordedTitle(const std::string& rel) = 0;
  // The title of the document at the version; "" when it cannot be read.
  virtual std::string TitleAtVersion(const vsync::NoteID& note, const vsync::Hash32& version) = 0;
  // A note's body, or a whiteboard's searchable text, at each of the versions, in their order;
  // the first read error.
  virtual base::Result<std::vector<std::string>> WordsAtVersions(
      const vsync::NoteID& note, const std::vector<vsync::Hash32>& versions) = 0;
  // The id of the live folder at the path; "" when none.
  virtual std::string FolderIDAt(const std::string& path) = 0;
  // Every listed note; never null.
  virtual std::shared_ptr<const std::vector<vault::NoteEntry>> Notes() = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CATCHUP_CATCHUP_SOURCE_H_

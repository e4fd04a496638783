// A note's history as the history panel shows it: each version numbered and described, and the
// versions grouped into editing sessions.
//
//   std::vector<NoteVersion> listed = NumberVersions(versions, names, self);
//   std::vector<NoteVersionGroup> sessions = GroupVersions(listed);   // newest session first
//
// Numbers are positions in the history as it stands: an older change that arrives later shifts
// them, so the page keys versions by hash and never keeps a number.
//
// Thread safety: pure functions.
#ifndef TAVRY_TAVRY_SERVICE_NOTE_VERSIONS_H_
#define TAVRY_TAVRY_SERVICE_NOTE_VERSIONS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "vsync/docstore/docstore.h"

namespace tavry {

struct NoteVersion {
  int64_t version = 0;  // 1 for the oldest
  std::string hash;     // 64 lower-case hex digits
  int64_t time = 0;     // Unix ms; 0 when the change carries none
  std::string author, author_name;
  bool is_self = false;
  std::string drafted_by, drafted_by_name;
  std::string via, run, reverts;
  bool props = false;  // the change edited the properties only
  std::string prev;    // the hash of the version before; "" for the first
};
// {"version", "hash", "time", "isSelf"}, and "author", "authorName", "draftedBy",
// "draftedByName", "via", "run", "reverts", "props", "prev" only when not empty or false.
void WriteJson(base::JsonWriter& w, const NoteVersion& v);

struct NoteVersionGroup {
  int64_t session = 0;  // 1 for the oldest
  std::string hash;     // of the newest version
  int64_t from = 0, to = 0;
  std::vector<NoteVersion> versions;  // newest first
  std::string author, author_name;
  bool is_self = false;
  std::string via;
  bool props = false;
};
// {"session", "hash", "from", "to", "versions", "isSelf"}, and "author", "authorName", "via",
// "props" only when not empty or false.
void WriteJson(base::JsonWriter& w, const NoteVersionGroup& g);

// The most a session may wait between two versions and still go on.
inline constexpr int64_t kSessionGapMs = 600'000;

// The versions in the history's order (oldest first), described; `names` maps person ids to
// names, `self` is this person's id ("" when no member is).
std::vector<NoteVersion> NumberVersions(const std::vector<vsync::Version>& versions,
                                        const std::map<std::string, std::string>& names,
                                        std::string_view self);

// Sessions of consecutive versions by one author through one client, each gap at most ten
// minutes, body edits apart from property-only edits; a version without a time stands alone.
std::vector<NoteVersionGroup> GroupVersions(const std::vector<NoteVersion>& versions);

// The 32-byte change hash of 64 hex digits of either case; none for any other text.
std::optional<vsync::Hash32> ParseVersionHex(std::string_view text);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_NOTE_VERSIONS_H_

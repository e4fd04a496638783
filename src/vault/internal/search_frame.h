// What the search box reads of every note and folder before it looks at a query: each name as
// shown and folded, the folded folders above it, a note's time, and where each note path stands.
// Made once for a note list and shared by every search on it: the engine's list is replaced,
// never changed, so the same list gives the same frame.
#ifndef TAVRY_VAULT_INTERNAL_SEARCH_FRAME_H_
#define TAVRY_VAULT_INTERNAL_SEARCH_FRAME_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vault/providers.h"
#include "vault/vault.h"

namespace tavry::vault::internal {

struct SearchFrame {
  struct Named {
    const std::string* path;  // into the list, the disk listing or `folder_paths`
    std::string name;         // as shown
    std::string folded;
    std::vector<std::string> terms;  // the folded folders above it (PathTerms)
    std::optional<int64_t> mod;      // a note's time; folders read theirs when they match
  };

  NoteEntries list;                         // the list the note paths point into, or
  std::shared_ptr<const DiskListing> disk;  // the disk listing they point into
  std::vector<std::string> folder_paths;
  std::vector<Named> folders;
  std::vector<Named> notes;  // in the list's (or the walk's) order; a path listed twice twice
  std::unordered_map<std::string_view, size_t> note_at;  // path -> its last entry in `notes`

  const Named* Note(std::string_view path) const {
    auto at = note_at.find(path);
    return at == note_at.end() ? nullptr : &notes[at->second];
  }
};

// The frame of the engine's note list and the vault's folders (parents before children).
std::shared_ptr<const SearchFrame> FrameOfList(NoteEntries list, std::vector<std::string> folders);
// The frame of a walk of the folder on disk, `titles` the notes' titles in the listing's order
// ("" for none).
std::shared_ptr<const SearchFrame> FrameOfDisk(std::shared_ptr<const DiskListing> disk,
                                               std::vector<std::string> titles);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_SEARCH_FRAME_H_

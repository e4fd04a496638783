/*
 * Builds the SearchFrame from the engine's note list or from a disk listing. Both ways first store
 * the source in the frame and only then add entries, because the entries point at the path strings
 * the source holds.
 */
#include "vault/internal/search_frame.h"

#include "base/path.h"
#include "notefile/notefile.h"
#include "textindex/fold.h"
#include "vault/internal/search_names.h"

namespace tavry::vault::internal {
namespace {

// Keeps the address of `path`, so the caller must pass a string that the frame keeps alive and in
// place.
SearchFrame::Named NamedOf(const std::string& path, std::string name, std::optional<int64_t> mod) {
  std::string folded = textindex::Fold(name);
  return {&path, std::move(name), std::move(folded), PathTerms(path), mod};
}

void AddFolders(SearchFrame& frame, std::vector<std::string> folders) {
  // Moved in before the loop, since each entry points into this vector; growing it later would
  // leave those pointers dangling.
  frame.folder_paths = std::move(folders);
  frame.folders.reserve(frame.folder_paths.size());
  for (const std::string& folder : frame.folder_paths) {
    frame.folders.push_back(NamedOf(folder, base::BasePath(folder), std::nullopt));
  }
}

void AddNote(SearchFrame& frame, const std::string& path, std::string title,
             std::optional<int64_t> mod) {
  std::string name = title.empty() ? notefile::BaseName(path) : std::move(title);
  // The size is read before the push, so it is the index of the entry added next; a repeated path
  // ends up at its later entry.
  frame.note_at.insert_or_assign(path, frame.notes.size());
  frame.notes.push_back(NamedOf(path, std::move(name), mod));
}

}  // namespace

std::shared_ptr<const SearchFrame> FrameOfList(NoteEntries list, std::vector<std::string> folders) {
  auto frame = std::make_shared<SearchFrame>();
  frame->list = std::move(list);
  AddFolders(*frame, std::move(folders));
  frame->notes.reserve(frame->list->size());
  frame->note_at.reserve(frame->list->size());
  for (const NoteEntry& note : *frame->list)
    AddNote(*frame, note.rel_path, note.title, note.updated);
  return frame;
}

std::shared_ptr<const SearchFrame> FrameOfDisk(std::shared_ptr<const DiskListing> disk,
                                               std::vector<std::string> titles) {
  auto frame = std::make_shared<SearchFrame>();
  frame->disk = std::move(disk);
  AddFolders(*frame, frame->disk->folders);
  frame->notes.reserve(frame->disk->notes.size());
  frame->note_at.reserve(frame->disk->notes.size());
  for (size_t i = 0; i < frame->disk->notes.size(); i++) {
    const auto& [path, mod] = frame->disk->notes[i];
    // A list of titles shorter than the listing is allowed: the notes left over get "" and so
    // their file name.
    AddNote(*frame, path, i < titles.size() ? std::move(titles[i]) : "", mod);
  }
  return frame;
}

}  // namespace tavry::vault::internal

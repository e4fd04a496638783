// The doctor's look at one note: whether its document loads and reads, whether its history is
// whole and sound and in proportion to its text, whether its file says what the document says,
// and whether its stored projection still matches the document.
//
//   auto found = CheckNote(store, root, "Notes/a.md", true, assets, note);
//   if (auto stale = CheckProjection(store, "Notes/a.md", note)) found.push_back(*stale);
//
// Thread safety: as safe as the store; the heavy threshold is one atomic cell.
#ifndef TAVRY_DOCTOR_NOTE_CHECK_H_
#define TAVRY_DOCTOR_NOTE_CHECK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/report.h"
#include "vsync/docstore/docstore.h"

namespace tavry::doctor {

// A saved history counts as heavy only when its snapshot is larger than this many bytes
// (262,144 at start).
int64_t HistoryHeavyThreshold();
void SetHistoryHeavyThreshold(int64_t bytes);
// Whether a saved history of `snapshot` bytes is heavy against `text` bytes of text: over the
// threshold and over 20 times the text; a whiteboard held as elements never is.
bool HistoryHeavy(int64_t snapshot, int64_t text, bool board);

// An attachment's vault path to its 64-hex reference, when the attachment table knows it.
using AssetLookup = std::function<std::optional<std::string>(const std::string& path)>;

// The note's findings, in the order made; a note whose document does not load gets exactly one.
std::vector<Finding> CheckNote(vsync::DocStore& store, const std::string& root,
                               const std::string& path, bool plain_files, const AssetLookup& assets,
                               const vsync::NoteID& note);

// CheckNote of a note whose document is already loaded.
std::vector<Finding> CheckLoadedNote(vsync::DocStore& store, const std::string& root,
                                     const std::string& path, bool plain_files,
                                     const AssetLookup& assets, const vsync::NoteID& note,
                                     const crdt::Doc& loaded);

// The sentence that says how the file's text and the document's text differ (lengths in bytes).
std::string DescribeMismatch(std::string_view file, std::string_view doc);

// A "projection-stale" or "projection-wrong" finding, or none. `loaded`, when given, is the
// note's document as loaded already.
std::optional<Finding> CheckProjection(vsync::DocStore& store, const std::string& path,
                                       const vsync::NoteID& note,
                                       const crdt::Doc* loaded = nullptr);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_NOTE_CHECK_H_

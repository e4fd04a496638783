// The heading-link check of every vault check: block ids written on more than one block of a
// note, and wiki links whose heading or block fragment names nothing in the note they reach. Both
// still reach their note, so neither is repairable: only the writer knows which block or heading
// was meant.
//
//   std::vector<Finding> found = CheckHeadingLinks(ProjectionText(store), index, notes_at);
//
// Thread safety: runs on the caller's thread; as safe as the text reader and the index.
#ifndef TAVRY_DOCTOR_HEADING_LINKS_H_
#define TAVRY_DOCTOR_HEADING_LINKS_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "doctor/report.h"
#include "reconcile/index/index.h"
#include "vsync/docstore/docstore.h"

namespace tavry::doctor {

// A note's text, or nothing when it does not read as a text note (a whiteboard, or no readable
// projection).
using NoteText = std::function<std::optional<std::string>(const vsync::NoteID& note)>;

// The text of a note's stored projection.
NoteText ProjectionText(vsync::DocStore& store);

// The findings of the notes of `notes_at` (each path with the notes that claim it) whose path ends
// in ".md" in any case, path by path: "duplicate-block-id" for every block whose id (compared in
// lower case) an earlier block of its note has, and "dangling-heading-link" for the first link of
// a note to each target path and fragment the target lacks. Links are resolved through `index`;
// only targets ending in ".md" are judged, and one whose text cannot be read has no headings or
// blocks. Each note's text is read at most once. Never fails.
std::vector<Finding> CheckHeadingLinks(
    const NoteText& text_of, const reconcile::Index& index,
    const std::map<std::string, std::vector<vsync::NoteID>>& notes_at);

// The detail of a "dangling-heading-link" finding: a block fragment (one beginning with "^") is
// named with its "^", any other as a heading.
std::string DanglingDetail(const std::string& fragment, const std::string& target_path);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_HEADING_LINKS_H_

// The text of quick capture: the time-stamped list item a capture becomes, how it is appended to
// a note's body, and how an embedded file is named from the note that holds it. Page clips and
// shared items append with the same routines.
//
//   std::string block = CaptureBullet(now, "first\nsecond", "Daily Notes/2025-01-02.md",
//                                     {"assets/a.png"});
//   // "- 09:05 first\n  second\n  ![](../assets/a.png)"
//   std::string body = AppendBlock(old_body, block);
//
// Thread safety: pure functions.
#ifndef TAVRY_TAVRY_SERVICE_CAPTURE_CAPTURE_TEXT_H_
#define TAVRY_TAVRY_SERVICE_CAPTURE_CAPTURE_TEXT_H_

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tavry {

// "- HH:MM", then the text's first line after a blank and each further line on a line of its own
// indented by two blanks, then one indented image embed per file; no final line feed.
std::string CaptureBullet(const std::tm& local_now, std::string_view text, std::string_view note,
                          const std::vector<std::string>& files);

// The body without its trailing line feeds, a separator (one line feed after a list item, two
// after anything else), the block and one line feed; an empty body gives the block and a line
// feed.
std::string AppendBlock(std::string_view body, std::string_view block);

// An asset reference unchanged; any other target, a vault path, made relative to the note's
// folder.
std::string EmbedTarget(std::string_view note, std::string_view target);
// The vault path seen from the note's folder: "../" once per folder level of the note.
std::string RelFrom(std::string_view note, std::string_view target);

// A non-empty path whose ".tavry" is a folder.
bool IsVaultDir(const std::string& dir);
// The last element of the root, trailing "/" cut.
std::string VaultNameOf(std::string_view root);
// The last element of the path without its extension; a leading dot is no extension.
std::string NoteNameOf(std::string_view path);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_CAPTURE_CAPTURE_TEXT_H_

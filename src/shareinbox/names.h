// The texts of a share as they are shown and kept: shared texts and titles cleaned of what no
// note should hold, and file names made fit to show, with an extension from the media type when
// the name has none.
//
//   CleanText("  a\r\nb \n")                    // "a\nb"
//   CleanTitle("a\tb\n\nc")                     // "a b c"
//   DisplayName("folder\\Report", "application/pdf")   // "Report.pdf"
//
// Thread safety: pure functions; the system's table of media types is read once.
#ifndef TAVRY_SHAREINBOX_NAMES_H_
#define TAVRY_SHAREINBOX_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tavry::shareinbox {

// The most a shared text or address may hold, in bytes.
inline constexpr size_t kMaxText = 1'048'576;
// The most code points a title and a shown file name keep.
inline constexpr size_t kMaxTitle = 200;
inline constexpr size_t kMaxName = 120;

// Invalid UTF-8 removed, CR LF and lone CR as LF, white space trimmed from both ends, then cut to
// the longest whole-character prefix of at most kMaxText bytes.
std::string CleanText(std::string_view s);
// Invalid UTF-8 removed; LF, CR and TAB as blanks, other control characters removed; runs of
// white space as one blank, ends trimmed; at most kMaxTitle code points.
std::string CleanTitle(std::string_view s);
// The name to show for a file: its last element (backslashes count as "/"), control characters
// and U+FFFD removed, trimmed, shortened to kMaxName code points keeping a short extension, and
// given the media type's extension when it has no "."; "" for nothing left, ".", "..".
std::string DisplayName(std::string_view name, std::string_view media_type);
// ".jpg" for "image/jpeg": the program's own table, else the alphabetically first extension the
// system's table ("/etc/mime.types") lists for the type; "" when neither knows it.
std::string ExtensionForType(std::string_view media_type);

// U+FFFF, a noncharacter, stands where a manifest's bytes were not valid UTF-8.
inline constexpr char32_t kInvalidMark = 0xFFFF;
inline constexpr std::string_view kInvalidMarkText = "\xEF\xBF\xBF";
// `s` without its bytes that are not valid UTF-8 and without kInvalidMark.
std::string DropInvalidUTF8(std::string_view s);

}  // namespace tavry::shareinbox

#endif  // TAVRY_SHAREINBOX_NAMES_H_

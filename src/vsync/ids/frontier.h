// A frontier in its text form: each change hash as 64 lower-case hexadecimal digits, "," between
// them and nothing else; the empty list is the empty text. Manifests, home bases and cutoffs keep
// the heads they name this way.
//
//   std::string text = FormatFrontier(heads);
//   Heads back = ParseFrontier(text);   // == heads
#ifndef TAVRY_VSYNC_IDS_FRONTIER_H_
#define TAVRY_VSYNC_IDS_FRONTIER_H_

#include <string>
#include <string_view>

#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

std::string FormatFrontier(const Heads& heads);
// Upper- and lower-case digits are read alike. Any malformed text (an empty item, a trailing ",",
// a hash of other than 32 bytes, a space) reads as the empty frontier: a damaged record names no
// heads rather than some of them.
Heads ParseFrontier(std::string_view text);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_IDS_FRONTIER_H_

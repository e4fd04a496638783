// The scripts a capture runs in its own script world.
//
// Thread safety: both may be read from any thread.
#ifndef TAVRY_PAGECAPTURE_SCRIPTS_H_
#define TAVRY_PAGECAPTURE_SCRIPTS_H_

#include <string>
#include <string_view>

namespace tavry::pagecapture {

// The settle watch: one expression answering "busy,mutations,resources,pictures,fonts,height",
// busy "0" once nothing in view is loading; an empty text in frames other than the top one.
const std::string& SettleScript();

// Writes a dark page's computed colours back as important inline styles; answers the number of
// elements it touched, 0 for a page that does not prefer a dark scheme.
std::string_view KeepSchemeScript();

}  // namespace tavry::pagecapture

#endif  // TAVRY_PAGECAPTURE_SCRIPTS_H_

// The one cleaner of every text an agent puts into a note: invisible and direction-control
// characters go, and every remote picture or embed becomes a plain link that names where it came
// from, so that showing the note loads nothing from elsewhere.
//
//   auto [text, counts] = SanitizeAgentText("see ![logo](https://x.org/a.png)\u200b");
//   // text "see [image from x.org: logo](https://x.org/a.png)", counts {1, 1}
//
// Thread safety: pure functions; the patterns are compiled once and shared.
#ifndef TAVRY_APP_SANITIZE_H_
#define TAVRY_APP_SANITIZE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavry::app {

// What the cleaner removed.
struct Sanitized {
  int64_t hidden = 0;     // invisible or direction-control characters dropped
  int64_t resources = 0;  // remote images and embeds turned into plain links

  Sanitized Add(const Sanitized& other) const {
    return {hidden + other.hidden, resources + other.resources};
  }
  friend bool operator==(const Sanitized&, const Sanitized&) = default;
};

// The cleaned text and its counts. Invalid UTF-8 comes back as U+FFFD; zero-width joiners and
// non-joiners stay, since scripts and emoji need them. The remote forms caught: inline and
// reference Markdown images, and HTML img, iframe, embed, object, video, audio, source, link and
// SVG image elements whose src, data, srcset, poster or href names an http(s) address; a url()
// of such an address in any start tag's attributes is cut out and named after the tag. Should the
// cleaning not settle (a fault), it is logged and every "<" and "![" left is escaped.
std::pair<std::string, Sanitized> SanitizeAgentText(std::string_view text);

// "[kind from host: alt](address)", brackets of the text turned into parentheses and "<" written
// as "&lt;"; the whole address stands for the host when it has none that parses. The address has
// its brackets, parentheses and angle brackets percent-encoded, so the link forms no markup.
std::string InertLink(std::string_view kind, std::string_view alt, std::string_view address);

}  // namespace tavry::app

#endif  // TAVRY_APP_SANITIZE_H_

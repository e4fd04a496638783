// The media type of content told from its first bytes, by the rules of the WHATWG MIME Sniffing
// standard for a resource of unknown type (the answers Go's net/http.DetectContentType gives), and
// whether a file of that content can be embedded in a note. libmagic answers differently, and
// what a browser will show is what matters here.
//
//   Sniff("\x89PNG\r\n\x1a\n...")          // "image/png"
//   Sniff("hello")                        // "text/plain; charset=utf-8"
//   IsEmbeddable(first_bytes, "clip.MOV")  // true for content no rule knows
//
// Thread safety: pure functions.
#ifndef TAVRY_MEDIASNIFF_SNIFF_H_
#define TAVRY_MEDIASNIFF_SNIFF_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tavry::mediasniff {

// The most bytes the rules look at.
inline constexpr size_t kSniffBytes = 512;

// The media type of content starting with `first` (only its first kSniffBytes are read);
// "application/octet-stream" when no rule matches and the bytes are binary.
std::string Sniff(std::string_view first);

// Whether content starting with `first`, from a file at `path`, is a picture, a video, a sound or
// a PDF: by its sniffed type, else (when the type is unknown) by the file name's extension among
// the media kinds no rule recognises (".flac", ".m4a", ".opus", ".oga", ".aac", ".mkv", ".m4v",
// ".mov", ".ogv", ".3gp", ".avif", ".heic", ".jxl", in any letter case).
bool IsEmbeddable(std::string_view first, std::string_view path);

}  // namespace tavry::mediasniff

#endif  // TAVRY_MEDIASNIFF_SNIFF_H_

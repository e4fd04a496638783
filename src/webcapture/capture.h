// A web page taken as it looked: its whole height as a column of PNG strips of one width, and its
// visible text as characters with a box each on that picture. The browser extension and the front
// end send captures in the wire form (wire.h); this header holds the capture itself, the check
// that it may be imported, its name and its page text index. Everything here is pure.
//
//   base::Result<Capture> c = Decode(body);         // wire.h
//   if (c.ok() && c->Validate().ok()) {
//     std::string title = c->Name();                // "example.com/guide" for a blank title
//     pagerender::Index ix = c->Index();            // page (Width, Height), one box per character
//   }
//
// Thread safety: values; share them freely.
#ifndef TAVRY_WEBCAPTURE_CAPTURE_H_
#define TAVRY_WEBCAPTURE_CAPTURE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "pagerender/index.h"
#include "pagerender/pagerender.h"

namespace tavry::webcapture {

// The PNG bytes of all strips together.
inline constexpr int64_t kMaxPictureBytes = int64_t{128} << 20;
// Each strip becomes an attachment and a tile of the page.
inline constexpr size_t kMaxStrips = 4096;
// The largest width and page height, in page units.
inline constexpr double kMaxExtent = 1'000'000;
// A name becomes a file name: at most this many code points of it are kept.
inline constexpr size_t kMaxNameRunes = 200;

// One strip of the page's picture: the bytes of one PNG image, and its height in page units.
struct Strip {
  std::string png;
  double h = 0;
  friend bool operator==(const Strip&, const Strip&) = default;
};

struct Capture {
  std::string url;            // the captured page's address
  std::string title;          // as captured; may be empty
  int64_t captured_at = 0;    // as the sender states it; carried, not interpreted
  double width = 0;           // page units: the unit of strip heights and character boxes
  double scale = 1;           // as the sender states it, 1 when it gave none; not used here
  std::vector<Strip> strips;  // top first, stacked without gaps
  std::vector<pagerender::Char> chars;  // in reading order, boxes in page units

  // No error when the capture may be imported, else the first fault, in this order:
  //   "webcapture: %q is not a page address"      no scheme, an empty host, or no URL at all
  //   "webcapture: %s is not a scheme this captures"   other than http and https (any case)
  //   "webcapture: the capture has no width, so it has no paper"   not above 0, not finite, or
  //                                                                past kMaxExtent
  //   "webcapture: the capture has no picture"    no strip
  //   "webcapture: the capture has %d strips, over the %d limit"   past kMaxStrips
  //   per strip i, counted from 0:
  //     "webcapture: strip %d has no height"      not above 0, not finite, or the page height
  //                                               passing kMaxExtent at this strip
  //     "webcapture: strip %d has no bytes"
  //     "webcapture: strip %d is not a PNG picture"   no PNG signature and IHDR chunk: strips
  //                                                   are stored and served as "image/png"
  //   "webcapture: the capture is %d bytes, over the %d limit"   past kMaxPictureBytes
  //   "webcapture: the box of character %d is not finite"
  // A capture without text is valid.
  base::Result<void> Validate() const;
  // The page's name, the title of its note: the trimmed title; else, for an address that does
  // not parse, the address; else the host, "/" and the last segment of the path without a final
  // ".html" (the host alone for an empty segment). Control characters are dropped and at most
  // kMaxNameRunes code points kept, since the name becomes a file name.
  std::string Name() const;
  // The sum of the strips' heights; 0 for none.
  double Height() const;
  pagerender::PageBox Box() const { return {width, Height()}; }
  // The page text: Box(), the characters' code points as UTF-8, their boxes in the same order.
  pagerender::Index Index() const;

  friend bool operator==(const Capture&, const Capture&);
};

}  // namespace tavry::webcapture

#endif  // TAVRY_WEBCAPTURE_CAPTURE_H_

// The first page of a PDF converted, drawn from our SVG by rsvg-convert and drawn by pdftoppm
// and mutool, all at 72 dpi, for tests that hold our pictures to the peers'.
#ifndef TAVRY_PDFRENDER_PEER_DRAW_TEST_UTIL_H_
#define TAVRY_PDFRENDER_PEER_DRAW_TEST_UTIL_H_

#include <optional>
#include <string>
#include <vector>

#include "pdfrender/picture_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender::testing {

struct PeerDraws {
  Page page;
  Picture ours, poppler, mutool;
  // Shares of pixels within 32/255: ours against each peer, and the peers against each other.
  double with_poppler = 0, with_mutool = 0, peers = 0;
};

// A one-page file of 200 × 200 points whose page content is `content` over `resources`, with
// further objects numbered from 5 up.
std::string MadePage(const std::string& resources, const std::string& content,
                     const std::vector<std::string>& objects = {});

// Whether rsvg-convert, pdftoppm and mutool are all installed.
bool HavePeers();
// Nothing, failing the test, when the file does not open or convert, or a tool fails.
std::optional<PeerDraws> DrawWithPeers(const std::string& pdf);

}  // namespace tavry::pdfrender::testing

#endif  // TAVRY_PDFRENDER_PEER_DRAW_TEST_UTIL_H_

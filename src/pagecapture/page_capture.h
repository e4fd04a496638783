// A web page printed to a PDF on one tall sheet, in a window of the program's own: the page is
// loaded at a fixed width under a veil, waited on until it is quiet, grown so that content loaded
// on scrolling shows, measured, and printed through GTK's print-to-file printer.
//
//   pagecapture::Start({.url = "https://example.com/", .title = "Capturing example.com"},
//                      [](pagecapture::Result r) { /* on the main thread; must not block */ });
//
// The view is isolated from the program and from this computer: it has a web context and an
// ephemeral network session of its own, and all its traffic goes through a filtering proxy that
// refuses local addresses (see filter_proxy.h).
//
// Thread safety: Start and the completion function run on the GTK main thread.
#ifndef TAVRY_PAGECAPTURE_PAGE_CAPTURE_H_
#define TAVRY_PAGECAPTURE_PAGE_CAPTURE_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavry::pagecapture {

struct Look {
  std::string veil;     // a CSS colour over the page while it is captured; empty: no colours set
  std::string spinner;  // the spinner's and close button's colour; empty: the veil's
};

struct Request {
  std::string url;
  int width = 0;  // CSS px; 0 or less: 1280
  std::string title;
  Look look;
  std::chrono::milliseconds deadline{0};  // 0 or less: 90 s
};

struct Stage {
  std::string name;  // "loaded", "measured", "settled", "ceiling", "print", "kept-scheme", "done"
  std::chrono::microseconds at{0};  // since the capture began
  double value = 0;
};

struct Result {
  std::string pdf;    // empty on failure
  std::string title;  // the page's title at the end; empty without one
  std::optional<base::Error> err;
  std::vector<Stage> stages;  // in the order they happened
};

inline const base::Error ErrReaderClosed =
    base::Error::New("pagecapture: the reader closed the capture window");

using Done = std::function<void(Result)>;

// Begins a capture; `done` runs exactly once, at once from Start when the capture cannot begin:
// "pagecapture: no address to capture", "pagecapture: nowhere to print to: %w". Later failures:
// "pagecapture: " and "the page could not be loaded: %s", "the page could not be measured: %s",
// "the page could not be printed: %s", "the page did not finish in time"; ErrReaderClosed;
// "pagecapture: the print left nothing behind: %w", "pagecapture: the print was empty".
void Start(Request req, Done done);

// The paper for a page of `full` CSS px that measured `at_probe` px in the probe view, in
// points: {width × 0.75, 900} when at_probe is at most 720, else {.., (1.5 × full + 2000) × 0.75}
// with the height at most 200,000 px (150,000 points).
struct Paper {
  double width = 0;
  double height = 0;
};
Paper ChoosePaper(int width, double full, double at_probe);

}  // namespace tavry::pagecapture

#endif  // TAVRY_PAGECAPTURE_PAGE_CAPTURE_H_

// Where the two halves of a capture meet: the window half drives GTK and WebKit (window.cpp), the
// bookkeeping half keeps the running captures and builds their results (page_capture.cpp).
//
// Thread safety: everything here runs on the GTK main thread.
#ifndef TAVRY_PAGECAPTURE_WINDOW_H_
#define TAVRY_PAGECAPTURE_WINDOW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavry::pagecapture {

// The text a cancelled capture (close request, Escape, the close button) ends with.
inline constexpr std::string_view kCanceled = "tavry:canceled";

struct WindowArgs {
  uint32_t id = 0;
  std::string url, title, veil, spinner;
  int width = 1280;
  int view_height = 1200;
  int max_height = 30'000;
  int grows = 2;
  int probe_height = 600;
  int ceiling_after_load_ms = 2'500;
  int ceiling_after_grow_ms = 3'000;
  int probe_wait_ms = 250;
  int poll_interval_ms = 150;
  int quiet_ms = 500;
  int64_t deadline_ms = 90'000;
  std::string settle_script, world;
};

// ---- The window half ----
// Shows the capture window and loads the page; it reports through the callbacks below.
void BeginWindow(const WindowArgs& a);
// Keeps the page's colours (`keep_scheme`) and prints it to `out` on one sheet of the size given
// in points. Nothing when the capture has ended.
void PrintWindow(uint32_t id, double paper_width, double paper_height, const std::string& out,
                 std::string_view keep_scheme);

// ---- The bookkeeping half's callbacks ----
void OnStage(uint32_t id, std::string_view name, double value);
// The page measured `full` CSS px before the probe and `at_probe` in the probe view.
void OnMeasured(uint32_t id, double full, double at_probe);
// The capture ended, with a failure text (kCanceled for the reader) or none, and the page's title.
void OnDone(uint32_t id, const std::optional<std::string>& failure, const std::string& title);

}  // namespace tavry::pagecapture

#endif  // TAVRY_PAGECAPTURE_WINDOW_H_

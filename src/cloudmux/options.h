// The waits of a session that a caller may shorten (tests do); the defaults are the link's.
#ifndef TAVRY_CLOUDMUX_OPTIONS_H_
#define TAVRY_CLOUDMUX_OPTIONS_H_

#include <chrono>
#include <cstddef>

namespace tavry::cloudmux {

struct Options {
  using Duration = std::chrono::steady_clock::duration;

  // A writer that has waited this long for its first credit frame writes without limit from then
  // on: a peer that never grants costs one stall per stream.
  Duration ungranted_wait = std::chrono::seconds(5);
  // A writer without a write deadline, on a stream whose peer has granted before, gives up after
  // this long without new credit and closes the stream, rather than waiting for ever.
  Duration stalled_credit = std::chrono::seconds(60);
  // Each frame's write on the connection.
  Duration frame_write = std::chrono::seconds(30);
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_OPTIONS_H_

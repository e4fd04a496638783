// A connected pair of TCP sockets on 127.0.0.1, each end a NetConn, for benchmarks and tests that
// want the kernel's buffering and costs rather than an in-memory pipe.
#ifndef TAVRY_CLOUDMUX_LOOPBACK_TEST_UTIL_H_
#define TAVRY_CLOUDMUX_LOOPBACK_TEST_UTIL_H_

#include <memory>
#include <utility>

#include "base/conn.h"
#include "base/result.h"

namespace tavry::cloudmux {

// Fails with the operating system's error when no socket pair can be made.
base::Result<std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>>>
LoopbackPair();

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_LOOPBACK_TEST_UTIL_H_

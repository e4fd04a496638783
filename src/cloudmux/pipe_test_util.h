// An in-memory connection pair for tests: what one end writes the other reads, in order, with
// deadlines and closing as a socket has them. Writes never block (the buffer grows), so a test
// can play a peer that reads late or never.
#ifndef TAVRY_CLOUDMUX_PIPE_TEST_UTIL_H_
#define TAVRY_CLOUDMUX_PIPE_TEST_UTIL_H_

#include <memory>
#include <utility>

#include "base/conn.h"
#include "base/error.h"

namespace tavry::cloudmux {

inline const base::Error ErrPipeClosed = base::Error::New("pipe: use of a closed connection");

// Two connected ends. Closing either one ends the pair: the other end reads what is buffered and
// then base::ErrEndOfStream, and its writes fail with ErrPipeClosed; the closed end's own reads and
// writes fail with ErrPipeClosed.
std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>> Pipe();

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_PIPE_TEST_UTIL_H_

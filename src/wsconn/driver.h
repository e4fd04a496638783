// The event loop of one connection, run by the threads that wait on it.
//
// A blocking Read or Write starts an asynchronous operation and then runs the connection's
// io_context itself until that operation ends, unless another waiting thread runs it already, in
// which case that thread serves both. A lone reader or writer thus never hands its work to a
// thread of ours, and a read and a write in flight at once still run one handler at a time (the
// implicit strand that TLS and WebSocket streams need).
//
//   Driver::Wait wait;
//   driver.Run([&] { socket.async_read_some(buf, [&](auto ec, size_t n) { driver.Finish(wait, ec,
//   n); }); },
//              wait);
//
// Thread safety: Run and Finish may be called from any thread; the io_context's handlers run on
// one thread at a time.
#ifndef TAVRY_WSCONN_DRIVER_H_
#define TAVRY_WSCONN_DRIVER_H_

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>

#include "base/mutex.h"

namespace tavry::wsconn {

class Driver {
 public:
  // What one operation ended with; set only through Finish.
  struct Wait {
    bool done = false;
    boost::system::error_code ec;
    size_t bytes = 0;
  };

  Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  boost::asio::io_context& context() { return io_; }

  // Posts `start` to the io_context and returns once a handler called Finish(wait, ...).
  // REQUIRES: `start` begins work whose last handler calls Finish with this `wait`.
  void Run(std::function<void()> start, Wait& wait);
  // Records the end of the operation `wait` belongs to and wakes its caller. Called by handlers.
  void Finish(Wait& wait, boost::system::error_code ec, size_t bytes = 0);

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  base::Mutex mu_;
  base::CondVar woken_;
  bool running_ ABSL_GUARDED_BY(mu_) = false;  // a thread is inside io_.run_one()
};

// Runs one step of opening a connection (a connect, a handshake) with a time limit: `start(done)`
// begins it on the driver and `done` ends it. When `deadline` passes first, `abort` runs on the
// driver (it must make the step end, as closing its socket does) and the result is
// boost::asio::error::timed_out whatever the step then reports. A stop requested on `stop` before
// the step ends aborts it the same way, with boost::asio::error::operation_aborted.
boost::system::error_code RunUntil(
    Driver& driver, std::chrono::steady_clock::time_point deadline,
    std::function<void(std::function<void(boost::system::error_code)> done)> start,
    std::function<void()> abort, std::stop_token stop = {});

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_DRIVER_H_

#include "wsconn/driver.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <utility>

#include "base/mutex.h"

namespace tavry::wsconn {

Driver::Driver() : work_(boost::asio::make_work_guard(io_)) {}

void Driver::Run(std::function<void()> start, Wait& wait) {
  boost::asio::post(io_, std::move(start));
  base::MutexLock lock(mu_);
  while (!wait.done) {
    if (running_) {
      woken_.Wait(lock);
      continue;
    }
    running_ = true;
    while (!wait.done) {
      lock.Unlock();
      io_.run_one();
      lock.Lock();
    }
    running_ = false;
    // Another caller's operation may still be in flight: one of them takes over the loop.
    woken_.NotifyAll();
  }
}

void Driver::Finish(Wait& wait, boost::system::error_code ec, size_t bytes) {
  base::MutexLock lock(mu_);
  wait.done = true;
  wait.ec = ec;
  wait.bytes = bytes;
  woken_.NotifyAll();
}

boost::system::error_code RunUntil(
    Driver& driver, std::chrono::steady_clock::time_point deadline,
    std::function<void(std::function<void(boost::system::error_code)> done)> start,
    std::function<void()> abort, std::stop_token stop) {
  // Shared by the step's handler and the timer's, either of which may run after the other
  // ended the wait.
  struct Race {
    explicit Race(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
    bool timed_out = false;
    bool stopped = false;
    bool ended = false;
  };
  auto race = std::make_shared<Race>(driver.context());
  // The stop comes on the requesting thread; the abort runs on the driver, as the timer's does.
  std::stop_callback on_stop(stop, [&driver, weak = std::weak_ptr<Race>(race), abort] {
    boost::asio::post(driver.context(), [weak, abort] {
      std::shared_ptr<Race> race = weak.lock();
      if (!race || race->ended) return;
      race->stopped = true;
      abort();
    });
  });
  Driver::Wait wait;
  driver.Run(
      [&, race] {
        race->timer.expires_at(deadline);
        // The timer's handler holds no share of the race, which owns the timer: it may be left
        // in the queue when the step ends and the race goes.
        race->timer.async_wait(
            [weak = std::weak_ptr<Race>(race), abort](boost::system::error_code ec) {
              std::shared_ptr<Race> race = weak.lock();
              if (ec || !race || race->ended) return;
              race->timed_out = true;
              abort();
            });
        start([&driver, &wait, race](boost::system::error_code ec) {
          race->ended = true;
          race->timer.cancel();
          driver.Finish(wait, race->timed_out ? boost::asio::error::timed_out
                              : race->stopped ? boost::asio::error::operation_aborted
                                              : ec);
        });
      },
      wait);
  return wait.ec;
}

}  // namespace tavry::wsconn

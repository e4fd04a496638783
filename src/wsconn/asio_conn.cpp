#include "wsconn/asio_conn.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <utility>

namespace tavry::wsconn {

namespace {

constexpr std::chrono::seconds kGoodbyeWait{1};

}  // namespace

AsioConn::AsioConn(std::shared_ptr<Driver> driver)
    : driver_(std::move(driver)),
      read_(driver_->context()),
      write_(driver_->context()),
      goodbye_timer_(driver_->context()) {}

AsioConn::~AsioConn() = default;

base::Result<size_t> AsioConn::Read(std::span<char> into) {
  TAVRY_RETURN_IF_ERROR(Usable(read_));
  boost::system::error_code ec;
  if (size_t n = TryRead(into, ec); n > 0) return n;
  if (ec) return closed_ ? base::ErrClosed : Failure(ec);
  return Transfer(read_, [this, into](Done done) { StartRead(into, std::move(done)); });
}

base::Result<void> AsioConn::Write(std::string_view bytes) {
  if (bytes.empty()) return base::Ok();
  TAVRY_RETURN_IF_ERROR(Usable(write_));
  boost::system::error_code ec;
  bytes.remove_prefix(TryWrite(bytes, ec));
  if (ec) return closed_ ? base::ErrClosed : Failure(ec);
  if (bytes.empty()) return base::Ok();
  base::Result<size_t> sent =
      Transfer(write_, [this, bytes](Done done) { StartWrite(bytes, std::move(done)); });
  if (!sent.ok()) return sent.error();
  return base::Ok();
}

base::Result<void> AsioConn::Usable(const Direction& dir) const {
  if (closed_) return base::ErrClosed;
  if (timed_out_) return base::ErrDeadlineExceeded;
  if (Clock::now() >= DeadlineOf(dir)) return base::ErrDeadlineExceeded;
  return base::Ok();
}

base::Result<size_t> AsioConn::Transfer(Direction& dir, const std::function<void(Done)>& start) {
  Driver::Wait wait;
  driver_->Run(
      [&] {
        dir.waiting = true;
        Arm(dir);
        start([&](boost::system::error_code ec, size_t n) {
          dir.waiting = false;
          dir.timer.cancel();
          driver_->Finish(wait, ec, n);
        });
      },
      wait);
  if (!wait.ec) return wait.bytes;
  if (closed_) return base::ErrClosed;
  if (timed_out_) return base::ErrDeadlineExceeded;
  return Failure(wait.ec);
}

base::Result<void> AsioConn::Close() {
  if (closed_.exchange(true)) return base::Ok();
  Driver::Wait wait;
  driver_->Run(
      [&] {
        // The goodbye and its time limit race; whichever ends first closes the socket, which
        // also makes the other end.
        auto end = [this, &wait, ended = std::make_shared<bool>(false)] {
          if (*ended) return;
          *ended = true;
          goodbye_timer_.cancel();
          Abort();
          driver_->Finish(wait, {});
        };
        goodbye_timer_.expires_after(kGoodbyeWait);
        goodbye_timer_.async_wait([end](boost::system::error_code ec) {
          if (!ec) end();
        });
        StartGoodbye([end](boost::system::error_code, size_t) { end(); });
      },
      wait);
  return base::Ok();
}

void AsioConn::CloseQuietly() { (void)Close(); }

void AsioConn::RememberAddresses() {
  auto shown = [](const Tcp::endpoint& at) {
    std::string host = at.address().to_string();
    if (at.address().is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(at.port());
  };
  boost::system::error_code ec;
  Tcp::endpoint local = Socket().local_endpoint(ec);
  if (!ec) local_ = shown(local);
  Tcp::endpoint remote = Socket().remote_endpoint(ec);
  if (!ec) remote_ = shown(remote);
}

void AsioConn::SetReadDeadline(base::Deadline when) { SetDeadline(read_, when); }
void AsioConn::SetWriteDeadline(base::Deadline when) { SetDeadline(write_, when); }

base::Deadline AsioConn::DeadlineOf(const Direction& dir) {
  return base::Deadline(Clock::duration(dir.deadline.load()));
}

void AsioConn::SetDeadline(Direction& dir, base::Deadline when) {
  dir.deadline = when.time_since_epoch().count();
  // A call waiting now runs the driver, so it sees the new deadline at once; otherwise this
  // runs with the next call, which arms its own timer anyway.
  boost::asio::post(driver_->context(), [this, &dir] {
    if (dir.waiting) Arm(dir);
  });
}

void AsioConn::Arm(Direction& dir) {
  base::Deadline when = DeadlineOf(dir);
  if (when == base::kNoDeadline) {
    dir.timer.cancel();
    return;
  }
  dir.timer.expires_at(when);
  dir.timer.async_wait([this, &dir](boost::system::error_code ec) {
    // A timer moved or cancelled since it was armed reports its old wait as aborted.
    if (ec || !dir.waiting || Clock::now() < DeadlineOf(dir)) return;
    timed_out_ = true;
    Abort();
  });
}

void AsioConn::Abort() {
  // Shut down, not closed: what waits on the socket ends with an error, and a read or write
  // that a transport tries on the caller's thread cannot meet a descriptor number that a new
  // socket took meanwhile. The descriptor is closed with the socket object.
  boost::system::error_code ignored;
  Socket().shutdown(Tcp::socket::shutdown_both, ignored);
}

}  // namespace tavry::wsconn

#include "wsconn/tcp_conn.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <utility>

namespace tavry::wsconn {

TcpConn::TcpConn(std::shared_ptr<Driver> driver, Tcp::socket socket)
    : AsioConn(std::move(driver)), socket_(std::move(socket)) {
  boost::system::error_code ignored;
  socket_.set_option(Tcp::no_delay(true), ignored);
  RememberAddresses();
}

TcpConn::~TcpConn() { CloseQuietly(); }

void TcpConn::StartRead(std::span<char> into, Done done) {
  socket_.async_read_some(boost::asio::buffer(into.data(), into.size()), std::move(done));
}

void TcpConn::StartWrite(std::string_view bytes, Done done) {
  boost::asio::async_write(socket_, boost::asio::buffer(bytes.data(), bytes.size()),
                           std::move(done));
}

void TcpConn::StartGoodbye(Done done) { done({}, 0); }

base::Error TcpConn::Failure(boost::system::error_code ec) { return SocketFailure("tcp", ec); }

base::Error SocketFailure(std::string_view transport, boost::system::error_code ec) {
  if (ec == boost::asio::error::eof) return base::ErrEndOfStream;
  return base::Error::New(std::string(transport) + ": " + ec.message());
}

}  // namespace tavry::wsconn

// A plain TCP connection as a base::NetConn.
//
// Thread safety: as base::NetConn.
#ifndef TAVRY_WSCONN_TCP_CONN_H_
#define TAVRY_WSCONN_TCP_CONN_H_

#include <memory>

#include "wsconn/asio_conn.h"

namespace tavry::wsconn {

class TcpConn final : public AsioConn {
 public:
  // REQUIRES: `socket` lives on `driver`'s io_context and is connected.
  TcpConn(std::shared_ptr<Driver> driver, Tcp::socket socket);
  ~TcpConn() override;

 protected:
  void StartRead(std::span<char> into, Done done) override;
  void StartWrite(std::string_view bytes, Done done) override;
  void StartGoodbye(Done done) override;
  Tcp::socket& Socket() override { return socket_; }
  size_t TryRead(std::span<char> into, boost::system::error_code& ec) override;
  size_t TryWrite(std::string_view bytes, boost::system::error_code& ec) override;
  base::Error Failure(boost::system::error_code ec) override;

 private:
  Tcp::socket socket_;
};

// The error of a failed socket read or write: the end of the stream as base::ErrEndOfStream,
// anything else as "<transport>: <reason>" wrapping base::ErrNetwork.
base::Error SocketFailure(std::string_view transport, boost::system::error_code ec);

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_TCP_CONN_H_

// A TLS connection as a base::NetConn, and the handshakes that open one.
//
// Thread safety: as base::NetConn; the handshakes block their caller only.
#ifndef TAVRY_WSCONN_TLS_CONN_H_
#define TAVRY_WSCONN_TLS_CONN_H_

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <memory>
#include <stop_token>
#include <string_view>

#include "wsconn/asio_conn.h"

namespace tavry::wsconn {

using TlsStream = boost::asio::ssl::stream<Tcp::socket>;

class TlsConn final : public AsioConn {
 public:
  // REQUIRES: `stream` lives on `driver`'s io_context and has finished its handshake; `context`
  // is the one it was made with.
  TlsConn(std::shared_ptr<Driver> driver, std::shared_ptr<boost::asio::ssl::context> context,
          TlsStream stream);
  ~TlsConn() override;

 protected:
  void StartRead(std::span<char> into, Done done) override;
  void StartWrite(std::string_view bytes, Done done) override;
  void StartGoodbye(Done done) override;
  Tcp::socket& Socket() override { return stream_.next_layer(); }
  base::Error Failure(boost::system::error_code ec) override;

 private:
  std::shared_ptr<boost::asio::ssl::context> context_;  // outlives the stream
  TlsStream stream_;
};

// Runs the client's handshake on a connected stream: the node's certificate must chain to the
// context's roots and name `host` (a DNS name, or an IP address in the certificate's IP names).
// Fails with "tls: <reason>" (the certificate's fault named where OpenSSL gives one), or
// boost::asio::error::timed_out's text when `deadline` passes first (operation_aborted's once a
// stop is requested on `stop`).
base::Result<void> TlsClientHandshake(Driver& driver, TlsStream& stream, std::string_view host,
                                      std::chrono::steady_clock::time_point deadline,
                                      std::stop_token stop = {});
// Runs the server's handshake on an accepted stream.
base::Result<void> TlsServerHandshake(Driver& driver, TlsStream& stream,
                                      std::chrono::steady_clock::time_point deadline);

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_TLS_CONN_H_

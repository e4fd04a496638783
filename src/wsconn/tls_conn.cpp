/*
 * Runs TLS over a TCP socket in two stages. The handshake functions first block on a bare stream
 * until it is agreed, refused or out of time; the finished stream then moves into a TlsConn, which
 * serves reads, writes and the closing alert through asio. Failures of an open connection share
 * their wording with plain TCP through SocketFailure.
 */
#include "wsconn/tls_conn.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <utility>

#include "wsconn/tcp_conn.h"

namespace tavry::wsconn {

namespace {

base::Result<void> Handshake(Driver& driver, TlsStream& stream, TlsStream::handshake_type type,
                             std::chrono::steady_clock::time_point deadline,
                             std::stop_token stop = {}) {
  // The second callable gives up by closing the TCP socket, which makes the pending handshake
  // complete with an error; the stream cannot be used for another attempt.
  boost::system::error_code ec = RunUntil(
      driver, deadline, [&](auto done) { stream.async_handshake(type, std::move(done)); },
      [&] {
        boost::system::error_code ignored;
        stream.next_layer().close(ignored);
      },
      std::move(stop));
  if (!ec) return base::Ok();
  std::string text = "tls: " + ec.message();
  // asio's message says only that verification failed; OpenSSL keeps the cause apart. An expired
  // certificate thus gives "tls: <reason> (certificate has expired)", while a failure unrelated to
  // the certificate leaves X509_V_OK and adds nothing.
  long verified = SSL_get_verify_result(stream.native_handle());
  if (verified != X509_V_OK) {
    text += " (";
    text += X509_verify_cert_error_string(verified);
    text += ")";
  }
  return base::Error::New(std::move(text));
}

}  // namespace

TlsConn::TlsConn(std::shared_ptr<Driver> driver, std::shared_ptr<boost::asio::ssl::context> context,
                 TlsStream stream)
    : AsioConn(std::move(driver)), context_(std::move(context)), stream_(std::move(stream)) {
  boost::system::error_code ignored;
  stream_.next_layer().set_option(Tcp::no_delay(true), ignored);
  RememberAddresses();
}

TlsConn::~TlsConn() { CloseQuietly(); }

void TlsConn::StartRead(std::span<char> into, Done done) {
  stream_.async_read_some(boost::asio::buffer(into.data(), into.size()), std::move(done));
}

void TlsConn::StartWrite(std::string_view bytes, Done done) {
  boost::asio::async_write(stream_, boost::asio::buffer(bytes.data(), bytes.size()),
                           std::move(done));
}

void TlsConn::StartGoodbye(Done done) {
  // Marked as answered, the shutdown sends our close_notify and returns at once instead of
  // waiting for the peer's.
  SSL_set_shutdown(stream_.native_handle(), SSL_RECEIVED_SHUTDOWN);
  // async_shutdown reports no byte count, so 0 fills the place that Done expects.
  stream_.async_shutdown([done = std::move(done)](boost::system::error_code ec) { done(ec, 0); });
}

base::Error TlsConn::Failure(boost::system::error_code ec) {
  // A peer that closes its socket without a close_notify ends the stream the same way: every
  // message on it carries its own length, so a cut one shows anyway.
  if (ec == boost::asio::ssl::error::stream_truncated) return base::ErrEndOfStream;
  return SocketFailure("tls", ec);
}

base::Result<void> TlsClientHandshake(Driver& driver, TlsStream& stream, std::string_view host,
                                      std::chrono::steady_clock::time_point deadline,
                                      std::stop_token stop) {
  // OpenSSL takes NUL-terminated strings, which a string_view does not promise.
  std::string name(host);
  SSL* ssl = stream.native_handle();
  boost::system::error_code not_ip;
  boost::asio::ip::make_address(name, not_ip);
  if (not_ip) {
    if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1 || SSL_set1_host(ssl, name.c_str()) != 1) {
      return base::Error::New("tls: the host name " + name + " cannot be checked");
    }
  } else if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) != 1) {
    return base::Error::New("tls: the address " + name + " cannot be checked");
  }
  // Without this mode the client would go on even when the chain or name check fails.
  stream.set_verify_mode(boost::asio::ssl::verify_peer);
  return Handshake(driver, stream, TlsStream::client, deadline, std::move(stop));
}

base::Result<void> TlsServerHandshake(Driver& driver, TlsStream& stream,
                                      std::chrono::steady_clock::time_point deadline) {
  return Handshake(driver, stream, TlsStream::server, deadline);
}

}  // namespace tavry::wsconn

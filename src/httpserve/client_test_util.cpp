/*
 * Connects to a Unix socket and sends HTTP requests over it one after another, waiting for each
 * answer. Dial makes the connection; Do writes a request, reads the answer and copies it into a
 * Reply. Socket and read buffer live in Impl across calls, and nothing here dials again, so once
 * the server has closed the connection the caller needs a new client.
 */
#include "httpserve/client_test_util.h"

#include <strings.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace tavry::httpserve {

namespace asio = boost::asio;
namespace http = boost::beast::http;

struct TestClient::Impl {
  asio::io_context ioc;
  asio::local::stream_protocol::socket sock{ioc};
  boost::beast::flat_buffer buf;
};

std::string Reply::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // Sizes are compared first, so "Content" does not match "Content-Type"; the first match wins.
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
  }
  return "";
}

TestClient::TestClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestClient::~TestClient() = default;

base::Result<std::unique_ptr<TestClient>> TestClient::Dial(const std::string& socket_path) {
  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  impl->sock.connect(asio::local::stream_protocol::endpoint(socket_path), ec);
  if (ec) return base::Error::New("dial " + socket_path + ": " + ec.message());
  return std::unique_ptr<TestClient>(new TestClient(std::move(impl)));
}

base::Result<Reply> TestClient::Do(const std::string& method, const std::string& target,
                                   const std::string& body, const Headers& headers) {
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(http::field::host, "tavry");
  // set replaces a field of the same name: a caller may override the host, and a name given twice
  // keeps its last value.
  for (const auto& [n, v] : headers) req.set(n, v);
  req.body() = body;
  req.prepare_payload();
  boost::system::error_code ec;
  http::write(impl_->sock, req, ec);
  if (ec) return base::Error::New("write: " + ec.message());
  http::response_parser<http::string_body> parser;
  // 64 << 20 is 67,108,864 bytes; a longer body ends in a read error.
  parser.body_limit(64 << 20);
  http::read(impl_->sock, impl_->buf, parser, ec);
  if (ec) return base::Error::New("read: " + ec.message());
  auto& res = parser.get();
  Reply out;
  out.status = static_cast<int>(res.result_int());
  for (const auto& f : res)
    out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = std::move(res.body());
  out.keep_alive = res.keep_alive();
  return out;
}

}  // namespace tavry::httpserve

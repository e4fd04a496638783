#include "wsconn/tls_config.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include "base/error.h"

namespace tavry::wsconn {

namespace ssl = boost::asio::ssl;

namespace {

std::shared_ptr<ssl::context> Tls13Context(ssl::context::method method) {
  auto context = std::make_shared<ssl::context>(method);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_3_VERSION);
  return context;
}

void AddRoots(ssl::context& context, const std::string& file) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "r"), std::fclose);
  if (!in) return;
  X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
  while (X509* cert = PEM_read_X509(in.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a certificate the store holds already is no fault
    X509_free(cert);
  }
}

}  // namespace

std::shared_ptr<ssl::context> ClientTlsContext(const std::string& extra_roots_file) {
  std::shared_ptr<ssl::context> context = Tls13Context(ssl::context::tls_client);
  boost::system::error_code ignored;  // no system roots: only the file's are trusted then
  context->set_default_verify_paths(ignored);
  if (!extra_roots_file.empty()) AddRoots(*context, extra_roots_file);
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

base::Result<std::shared_ptr<ssl::context>> ServerTlsContext(const std::string& cert_file,
                                                             const std::string& key_file) {
  std::shared_ptr<ssl::context> context = Tls13Context(ssl::context::tls_server);
  boost::system::error_code ec;
  context->use_certificate_chain_file(cert_file, ec);
  if (ec) return base::Error::New("tls: " + cert_file + ": " + ec.message());
  context->use_private_key_file(key_file, ssl::context::pem, ec);
  if (ec) return base::Error::New("tls: " + key_file + ": " + ec.message());
  if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
    return base::Error::New("tls: " + key_file + ": the key does not match the certificate");
  }
  return context;
}

}  // namespace tavry::wsconn

#include "wsconn/tls_config.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/error.h"
#include "base/mutex.h"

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

// What a client context was made from: the extra roots' file as it stood then.
struct RootsFile {
  std::string path;
  int64_t mtime_ns = 0;
  int64_t size = -1;  // -1: no such file
  friend bool operator==(const RootsFile&, const RootsFile&) = default;
};

RootsFile StatRoots(const std::string& path) {
  RootsFile f{.path = path};
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    f.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    f.size = st.st_size;
  }
  return f;
}

std::shared_ptr<ssl::context> NewClientContext(const std::string& extra_roots_file) {
  std::shared_ptr<ssl::context> context = Tls13Context(ssl::context::tls_client);
  boost::system::error_code ignored;  // no system roots: only the file's are trusted then
  context->set_default_verify_paths(ignored);
  if (!extra_roots_file.empty()) AddRoots(*context, extra_roots_file);
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

// The one client context in use. A context is only read once made, so dials on many threads
// may share it.
struct ClientContexts {
  base::Mutex mu;
  RootsFile made ABSL_GUARDED_BY(mu);
  std::shared_ptr<ssl::context> kept ABSL_GUARDED_BY(mu);
};

}  // namespace

std::shared_ptr<ssl::context> ClientTlsContext(const std::string& extra_roots_file) {
  // Reading the system's roots costs tens of milliseconds, more than the handshake; a context
  // is kept while the extra roots' file stays as it was, and handed to every dial.
  static ClientContexts& cache = *new ClientContexts;
  const RootsFile now = StatRoots(extra_roots_file);
  base::MutexLock lock(cache.mu);
  if (cache.kept == nullptr || !(cache.made == now)) {
    cache.kept = NewClientContext(extra_roots_file);
    cache.made = now;
  }
  return cache.kept;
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

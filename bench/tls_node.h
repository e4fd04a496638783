// The dev node in the benchmark's own process over TLS with a private CA that the devices trust
// for as long as it runs, and a wait for a state of the devices around it.
#ifndef TAVRY_BENCH_TLS_NODE_H_
#define TAVRY_BENCH_TLS_NODE_H_

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "devnode/node.h"
#include "round_devices.h"
#include "wsconn/test_pki_test_util.h"

namespace round_bench {

struct TlsNode {
  TlsNode() {
    setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
    tavry::devnode::Options options;
    options.tls_cert = pki.node_cert;
    options.tls_key = pki.node_key;
    auto started = tavry::devnode::Node::Start(std::move(options));
    Require(started.ok(), "the node did not start");
    node = std::move(*started);
    for (const auto& [transport, at] : node->Addresses()) {
      if (transport == "tls") address = "localhost:" + at.substr(at.rfind(':') + 1);
    }
  }
  ~TlsNode() {
    node.reset();
    unsetenv("TAVRY_CLOUD_CA");
  }
  // Stops the node before the devices' CA goes, once the devices are closed.
  void Stop() { node.reset(); }

  tavry::wsconn::TestPki pki;
  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;  // the devices' form: "localhost:port"
};

// Polls `done` every 5 ms for up to a minute.
template <typename F>
bool WaitFor(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace round_bench

#endif  // TAVRY_BENCH_TLS_NODE_H_

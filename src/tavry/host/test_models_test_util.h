// The test model table that tools/testmodels gathers, as tests meet it: a dev node serving its
// files over TLS with a private CA, the environment pointing the program's model hosts at that
// node, and the table read into a catalogue whose ONNX Runtime library is the build's.
//
//   ServedModels served(cache_dir);
//   if (!served.Serves("multilingual-e5-small")) GTEST_SKIP();   // a build without the table
//   svc.SetModelLoadersForTesting(ShellModelLoaders(sink, served.catalogue));
#ifndef TAVRY_TAVRY_HOST_TEST_MODELS_TEST_UTIL_H_
#define TAVRY_TAVRY_HOST_TEST_MODELS_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devnode/node.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/host/model_catalogue.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::testing {

// The dev node serving the test models, and the environment that makes it the device's cloud
// node on an unmetered network, with `cache` as the cache folder the models land in (all restored
// by the destructor). Must outlive the service that fetches from it.
class ServedModels {
 public:
  explicit ServedModels(const std::string& cache) : metered_(NetworkMetered()) {
    SetNetworkMetered({}, false);
    Set("XDG_CACHE_HOME", cache);
#ifdef TAVRY_TEST_MODELS_DIR
    std::ifstream in(TAVRY_TEST_MODELS_DIR "/test.models");
    auto table = ReadModelTable(std::string(std::istreambuf_iterator<char>(in), {}));
    if (!table.ok()) {
      ADD_FAILURE() << table.error().Text();
      return;
    }
    catalogue = {std::move(table).value(), TAVRY_ONNXRUNTIME_LIB};
    devnode::Options o;
    o.tls_cert = pki_.node_cert;
    o.tls_key = pki_.node_key;
    o.models = TAVRY_TEST_MODELS_DIR "/served";
    auto node = devnode::Node::Start(o);
    if (!node.ok()) {
      ADD_FAILURE() << node.error().Text();
      return;
    }
    node_ = std::move(node).value();
    std::string port;
    for (const auto& [transport, address] : node_->Addresses()) {
      if (transport == "tls") port = address.substr(address.rfind(':') + 1);
    }
    Set("TAVRY_CLOUD_ADDR", "tls://localhost:" + port);
    Set("TAVRY_CLOUD_CA", pki_.ca);
#endif
  }
  ~ServedModels() {
    SetNetworkMetered({}, metered_);
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  ServedModels(const ServedModels&) = delete;
  ServedModels& operator=(const ServedModels&) = delete;

  // Whether the node serves the table, which names `model`.
  bool Serves(const std::string& model) const {
    return node_ != nullptr && catalogue.Named(model).Valid();
  }
  devnode::Node& node() { return *node_; }

  ModelCatalogue catalogue;

 private:
  void Set(const char* name, const std::string& value) {
    const char* was = getenv(name);
    saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }

  const bool metered_;
  wsconn::TestPki pki_;
  std::unique_ptr<devnode::Node> node_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_HOST_TEST_MODELS_TEST_UTIL_H_

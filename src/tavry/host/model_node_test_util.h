// A dev node serving model folders for the tests that deliver models: TLS under the test CA, the
// shell pointed at it through TAVRY_CLOUD_ADDR and TAVRY_CLOUD_CA.
//
//   SavedEnv env({"TAVRY_CLOUD_ADDR", "TAVRY_CLOUD_CA"});   // restored when it goes
//   auto node = StartModelNode(pki, served, port);
#ifndef TAVRY_TAVRY_HOST_MODEL_NODE_TEST_UTIL_H_
#define TAVRY_TAVRY_HOST_MODEL_NODE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devnode/node.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::testing {

// The variables as they were, put back (or removed) on destruction; each removed meanwhile.
class SavedEnv {
 public:
  explicit SavedEnv(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& n : names_) {
      const char* value = getenv(n.c_str());
      saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(n.c_str());
    }
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;
  ~SavedEnv() {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (saved_[i]) {
        setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
      } else {
        unsetenv(names_[i].c_str());
      }
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> saved_;
};

// A dev node serving `served`'s model folders, the shell pointed at it; its TLS port in `port`.
inline std::unique_ptr<devnode::Node> StartModelNode(const wsconn::TestPki& pki,
                                                     const std::string& served, std::string& port) {
  devnode::Options o;
  o.tls_cert = pki.node_cert;
  o.tls_key = pki.node_key;
  o.models = served;
  auto node = devnode::Node::Start(o);
  EXPECT_TRUE(node.ok()) << node.error().Text();
  if (!node.ok()) return nullptr;
  for (const auto& [transport, address] : (*node)->Addresses()) {
    if (transport == "tls") port = address.substr(address.rfind(':') + 1);
  }
  setenv("TAVRY_CLOUD_ADDR", ("tls://localhost:" + port).c_str(), 1);
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  return std::move(node).value();
}

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_HOST_MODEL_NODE_TEST_UTIL_H_

// The fetcher's real client against the dev node's model files over loopback TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "base/fs.h"
#include "devnode/node.h"
#include "modelfetch/fake_host_test_util.h"
#include "modelfetch/fetcher.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::modelfetch {
namespace {

using ::testing::HasSubstr;

constexpr int64_t kMiB = int64_t{1} << 20;

// Gives -1 for a missing file, which the tests use to tell "no partial" from an emptied one of
// size 0.
int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A private CA, a folder of model files served by a dev node, and a models directory.
struct NodeBench {
  // Members initialise in this order: the folders need pki.dir, and the spec needs the contents of
  // both files.
  wsconn::TestPki pki;
  std::string served = pki.dir + "/served";
  std::string models = pki.dir + "/models";
  // The 77 odd bytes make the length 2097229, so the file does not end on a MiB boundary.
  std::string big = RandomBytes(2 * kMiB + 77, 7);
  std::string small = RandomBytes(3000, 8);
  Spec spec{"m",
            {{"model.ort", Sha256Hex(big), static_cast<int64_t>(big.size())},
             {"tokenizer.json", Sha256Hex(small), static_cast<int64_t>(small.size())}}};
  std::unique_ptr<devnode::Node> node;
  std::string host;

  NodeBench() {
    // The environment belongs to the whole process and the destructor unsets the variable, so two
    // benches must not be alive at once.
    setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
    EXPECT_TRUE(base::MakeDirs(served + "/m", 0755).ok());
    std::ofstream(served + "/m/model.ort", std::ios::binary) << big;
    std::ofstream(served + "/m/tokenizer.json", std::ios::binary) << small;
  }
  ~NodeBench() { unsetenv("TAVRY_CLOUD_CA"); }

  // Replaces any running node with one that has the given faults. The served files and the models
  // directory stay, so a partial left by one node can be resumed from the next.
  void Start(devnode::ModelFaults faults) {
    node.reset();
    devnode::Options o;
    o.tls_cert = pki.node_cert;
    o.tls_key = pki.node_key;
    o.models = served;
    o.model_faults = faults;
    auto started = devnode::Node::Start(o);
    // A fatal assertion leaves only this function; the calling test goes on.
    ASSERT_TRUE(started.ok()) << started.error().Text();
    node = std::move(started).value();
    for (const auto& [transport, address] : node->Addresses()) {
      // The node's certificate names "localhost".
      if (transport == "tls") host = "localhost:" + address.substr(address.rfind(':') + 1);
    }
  }
  Fetcher Make() const { return Fetcher{.dir = models, .hosts = {host}, .client = nullptr}; }
  devnode::ModelRequests Of(const std::string& file) const {
    // Asks the node running now, so after a second Start the figures are that node's.
    return node->models()->Requests("/models/m/" + file);
  }
};

struct NodeCase {
  const char* name;
  devnode::ModelFaults faults;
  bool prefix;        // the partial holds the first KiB before the call
  const char* error;  // empty: delivered
  // -1 when the partial was renamed away, 0 when it was emptied after a bad body.
  int64_t partial_after;
  uint64_t gets;
};

TEST(NodeFetchTest, NodeBehaviours) {
  // In "no range" and "416" the ranged request cannot be continued, so the partial is emptied and
  // a second GET fetches the whole file. The extra byte brings 2097230 bytes against 2097229
  // declared and fails on length, while the flipped byte keeps the length and fails on the digest.
  const std::vector<NodeCase> cases = {
      {"normal", {}, false, "", -1, 1},
      {"resumed", {}, true, "", -1, 1},
      {"no range", {.no_range = true}, true, "", -1, 2},
      {"416", {.always_416 = true}, true, "", -1, 2},
      {"extra byte", {.extra_byte = true}, false, "larger than the artifact declares", 0, 1},
      {"flipped byte", {.flip_byte = true}, false, "digest ", 0, 1},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own bench, so no partial or delivered file carries over.
    NodeBench b;
    b.Start(c.faults);
    std::string partial = b.models + "/m/model.ort.partial";
    if (c.prefix) {
      ASSERT_TRUE(base::MakeDirs(b.models + "/m", 0755).ok());
      std::ofstream(partial, std::ios::binary) << b.big.substr(0, 1024);
    }
    auto got = b.Make().Ensure({}, b.spec, false);
    EXPECT_EQ(b.Of("model.ort").gets, c.gets);
    EXPECT_EQ(SizeOf(partial), c.partial_after);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(SizeOf(got.value().at("model.ort")), static_cast<int64_t>(b.big.size()));
      // After two GETs the last must have carried no range; a single GET on a prefix of 1024 bytes
      // must ask from offset 1024.
      EXPECT_EQ(b.Of("model.ort").last_range, c.gets == 2 ? "" : (c.prefix ? "bytes=1024-" : ""));
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().Text(), HasSubstr(c.error));
    EXPECT_THAT(got.error().Text(), HasSubstr("https://" + b.host + "/models/m/model.ort"));
  }
}

TEST(NodeFetchTest, ACutDownloadResumesWithRangeAndSizesComeFromHead) {
  NodeBench b;
  // Breaks the transfer after 1048581 bytes, about half of the larger file.
  b.Start({.cut_after = static_cast<uint64_t>(kMiB + 5)});
  Spec undeclared = b.spec;
  // Size 0 means undeclared, so Judge has to learn the sizes from the host; the expected need is
  // the sum the original spec declares.
  for (File& f : undeclared.files) f.size = 0;
  Fetcher f = b.Make();
  // Unmetered, with 1 TiB free.
  f.conditions = [] { return Conditions{false, int64_t{1} << 40}; };
  EXPECT_EQ(f.Judge({}, undeclared).need, b.spec.Size());
  EXPECT_EQ(b.Of("model.ort").heads, 1u);
  ASSERT_FALSE(f.Ensure({}, b.spec, false).ok());
  // A broken transfer, unlike a wrong digest, keeps the bytes that arrived: the copy is finished
  // before the error is returned.
  EXPECT_EQ(SizeOf(b.models + "/m/model.ort.partial"), kMiB + 5);

  // A node without faults now serves the same files, and the partial is still in the models
  // directory.
  b.Start({});
  auto got = b.Make().Ensure({}, b.spec, false);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // Proves that just the missing part was requested, starting at the first byte not yet present.
  EXPECT_EQ(b.Of("model.ort").last_range, "bytes=" + std::to_string(kMiB + 5) + "-");
  EXPECT_EQ(SizeOf(b.models + "/m/model.ort.partial"), -1);
}

TEST(NodeFetchTest, AnUntrustedNodeSuppliesNothing) {
  NodeBench b;
  b.Start({});
  // Unset after the node is up but before the fetcher is made, so the private CA is not configured
  // when the fetcher connects.
  unsetenv("TAVRY_CLOUD_CA");
  auto got = b.Make().Ensure({}, b.spec, false);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), ErrNoHost));
  // No GET for the file may reach the node, so the refusal has to come before any content is
  // requested.
  EXPECT_EQ(b.Of("model.ort").gets, 0u);
}

}  // namespace
}  // namespace tavry::modelfetch

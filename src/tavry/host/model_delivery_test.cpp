/*
 * Follows model delivery from the choice of hosts to files fetched from a local node and opened.
 * Each test has its own config and cache folders, and a Recorded sink collects the state objects
 * that would go to the windows. The download tests write files to a folder, serve them from the
 * node, and then check the recorded states and the node's request counts. Those counts show when
 * something was refused before any transfer.
 */
#include "tavry/host/model_delivery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/crypto.h"
#include "base/sha256.h"
#include "devnode/node.h"
#include "modelfetch/verdict.h"
#include "modeltable/modeltable.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/settings.h"
#include "tavry/host/model_loaders.h"
#include "tavry/host/model_node_test_util.h"
#include "tavry/host/ocr_models.h"
#include "tavry/host/ocr_opener_test_util.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The sink keeps a pointer to this object, so a Recorded has to outlive whatever holds its sink
// and must not be moved meanwhile. The tests declare it before the fetcher for that reason of
// lifetime.
struct Recorded {
  std::vector<appshell::Json> states;  // the argument of each "model:progress"
  EventSink Sink() {
    return [this](const std::string& name, const appshell::Json& args) {
      if (name == kModelProgressEvent && args.size() == 1) states.push_back(args[0]);
    };
  }
};

class ModelDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tavry-models-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id and test name may have left, so each
    // test starts from empty settings.
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The environment is the binary's: a later test must not meet the addresses set here.
  testing::SavedEnv env_{
      {"TAVRY_CLOUD_ADDR", "TAVRY_CLOUD_CA", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}};
  fs::path root_;
};

TEST_F(ModelDeliveryTest, HostsFollowTheCloudNode) {
  EXPECT_THAT(ModelHosts(), ElementsAre("relay.tavry.app"));
  SetCloudUrl("node.example:9443");
  // A remote address loses its port 9443 in the origin, while the loopback address below keeps
  // 40123.
  EXPECT_THAT(ModelHosts(), ElementsAre("node.example", "relay.tavry.app"));
  // The variable takes precedence over the stored address: node.example drops out of the list
  // although SetCloudUrl is not undone.
  setenv("TAVRY_CLOUD_ADDR", "tls://127.0.0.1:40123", 1);
  EXPECT_THAT(ModelHosts(), ElementsAre("127.0.0.1:40123", "relay.tavry.app"));
  // The cloud node and the default node now have the same origin, so two addresses give one host.
  setenv("TAVRY_CLOUD_ADDR", "relay.tavry.app", 1);
  EXPECT_THAT(ModelHosts(), ElementsAre("relay.tavry.app"));
}

TEST_F(ModelDeliveryTest, PlacesAndLibrary) {
  EXPECT_EQ(ModelDir().value(), (root_ / "cache" / "tavry" / "models").string());
  EXPECT_EQ(OrtLibraryPathFor(""), "libonnxruntime.so");
  EXPECT_EQ(OrtLibraryPathFor("/opt/ort/libonnxruntime.so"), "/opt/ort/libonnxruntime.so");
}

TEST_F(ModelDeliveryTest, WaitsAreReportedByTheirFirstReason) {
  struct Case {
    modelfetch::Verdict v;
    const char* status;
  };
  // The rows switch off one reason at a time, in the order ReportWait tests them. The first row is
  // "nospace" although 20 bytes are free and 10 needed: the flags decide, and the numbers are only
  // passed on.
  const Case cases[] = {
      {{10, 20, true, true, true}, "nospace"},
      {{10, 20, false, true, true}, "large"},
      {{10, 20, false, false, true}, "waiting"},
  };
  for (const Case& c : cases) {
    Recorded got;
    // The wrapping shows that ReportWait finds the wait inside another error, as it arrives from a
    // caller that adds its own prefix.
    base::Error err = base::Error::Wrap("embedder: ", modelfetch::WaitErrorOf(c.v));
    EXPECT_TRUE(ReportWait(got.Sink(), "m", err));
    ASSERT_EQ(got.states.size(), 1u);
    EXPECT_EQ(
        got.states[0],
        appshell::Json(
            {{"name", "m"}, {"status", c.status}, {"need", 10}, {"free", 20}, {"metered", true}}));
  }
  Recorded none;
  EXPECT_FALSE(ReportWait(none.Sink(), "m", modelfetch::ErrNoHost));
  EXPECT_TRUE(none.states.empty());
}

using testing::StartModelNode;

TEST_F(ModelDeliveryTest, TheShellsFetcherDeliversFromTheLocalNodeWithProgress) {
  wsconn::TestPki pki;
  std::string served = pki.dir + "/served";
  fs::create_directories(served + "/m");
  std::string bytes(3 << 20, 'q');
  std::ofstream(served + "/m/model.ort", std::ios::binary) << bytes;
  std::string port;
  std::unique_ptr<devnode::Node> node = StartModelNode(pki, served, port);
  ASSERT_NE(node, nullptr);
  Recorded got;
  // The node has to be running by now: NewFetcher copies the host list once, so a node address set
  // later would not reach this fetcher.
  modelfetch::Fetcher f = NewFetcher(ModelDir().value(), got.Sink());
  EXPECT_THAT(f.hosts, ElementsAre("localhost:" + port, "relay.tavry.app"));
  f.hosts.resize(1);  // a test never reaches past this machine
  modelfetch::Conditions now = f.conditions();
  EXPECT_FALSE(now.metered);
  // A value of -1 would mean that the free space could not be read.
  EXPECT_GE(now.free, 0);
  // A shared disk's free space moves; the verdict is tested on its own.
  f.conditions = [] { return modelfetch::Conditions{false, -1}; };
  // Size and digest are taken from the very bytes being served, so the download can pass the
  // fetcher's comparison.
  modelfetch::Spec spec{"m",
                        {{"model.ort", base::Hex(base::Sha256Of(base::Bytes(bytes))), 3 << 20}}};
  auto delivered = f.Ensure({}, spec, false);
  ASSERT_TRUE(delivered.ok()) << delivered.error().Text();
  ASSERT_FALSE(got.states.empty());
  // Only the last state is compared, since the number of progress steps before it is not fixed; at
  // the end done equals total, 3145728 bytes.
  EXPECT_EQ(got.states.back(),
            appshell::Json(
                {{"name", "m"}, {"status", "downloading"}, {"done", 3 << 20}, {"total", 3 << 20}}));
  EXPECT_EQ(node->models()->Requests("/models/m/model.ort").gets, 1u);
}

// A build that names no embedding model, or names one without every digest, is refused before
// the node is asked anything, though the node serves that model's files.
TEST_F(ModelDeliveryTest, AnEmbedderTheBuildNamesNotIsRefusedBeforeAnyRequest) {
  wsconn::TestPki pki;
  std::string served = pki.dir + "/served";
  fs::create_directories(served + "/m");
  const std::string model(1000, 'm'), tokenizer(100, 't');
  std::ofstream(served + "/m/model.ort", std::ios::binary) << model;
  std::ofstream(served + "/m/tokenizer.json", std::ios::binary) << tokenizer;
  std::string port;
  std::unique_ptr<devnode::Node> node = StartModelNode(pki, served, port);
  ASSERT_NE(node, nullptr);
  const std::string digest = base::Hex(base::Sha256Of(base::Bytes(tokenizer)));
  // The second spec has a digest for the tokenizer but none for the model file, so a single gap is
  // enough to refuse the whole model.
  const std::vector<modelfetch::Spec> unnamed = {
      modeltable::ModelNamed(""),
      {"m", {{"model.ort", "", 1000}, {"tokenizer.json", digest, 100}}},
  };
  for (const modelfetch::Spec& spec : unnamed) {
    Recorded got;
    auto e = NewEmbedder({}, spec, got.Sink());
    ASSERT_FALSE(e.ok()) << spec.name;
    EXPECT_EQ(e.error().Text(), "modelfetch: this build names no model");
    EXPECT_TRUE(got.states.empty());
  }
  // HEAD requests are counted along with GETs, so even a probe for a file's size would fail the
  // test.
  for (const char* file : {"/models/m/model.ort", "/models/m/tokenizer.json"}) {
    devnode::ModelRequests asked = node->models()->Requests(file);
    EXPECT_EQ(asked.gets + asked.heads, 0u) << file;
  }
}

#if defined(TAVRY_OCR_TEST_MODELS) && defined(TAVRY_ONNXRUNTIME_LIB)

// The text model comes from the node without the user's approval, "ready" is told, and the
// registered opener gets the delivered files and the thread count; on a metered network the
// download waits instead, and the windows are told why.
TEST_F(ModelDeliveryTest, TheTextModelIsDeliveredWithoutApprovalAndOpened) {
  wsconn::TestPki pki;
  const std::string served = pki.dir + "/served";
  fs::create_directories(served + "/" + kOcrModelName);
  modelfetch::Spec spec{kOcrModelName, {}};
  for (auto [file, from] : {std::pair{"det.ort", "tiny_det.ort"}, {"rec.ort", "tiny_rec.ort"}}) {
    const std::string source = std::string(TAVRY_OCR_TEST_MODELS) + "/" + from;
    fs::copy_file(source, served + "/" + kOcrModelName + "/" + file);
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    spec.files.push_back(
        {file, base::Hex(base::Sha256Of(base::Bytes(bytes))), int64_t(bytes.size())});
  }
  std::string port;
  std::unique_ptr<devnode::Node> node = StartModelNode(pki, served, port);
  ASSERT_NE(node, nullptr);
  modelfetch::Installed opened_files;
  int opened_threads = 0;
  // The opener records its arguments in locals held by reference and then passes them to a real
  // opener, so the model is truly loaded. It must be unregistered before those locals go away.
  SetOcrOpener([&](const modelfetch::Installed& files, int threads) {
    opened_files = files;
    opened_threads = threads;
    return testing::OcrOpenerOn(TAVRY_ONNXRUNTIME_LIB)(files, threads);
  });
  // Declared after the recorded locals and so destroyed before them, which removes the opener
  // while its references are still valid. It also runs when an ASSERT leaves the test early, so
  // later tests do not inherit the opener or the metered flag.
  struct Restore {
    ~Restore() {
      SetOcrOpener(nullptr);
      SetNetworkMetered({}, false);
    }
  } restore;

  SetNetworkMetered({}, true);
  Recorded waited;
  auto refused = OpenOcrModel({}, spec, waited.Sink());
  ASSERT_FALSE(refused.ok());
  ASSERT_EQ(waited.states.size(), 1u);
  EXPECT_EQ(waited.states[0]["status"], "waiting");
  EXPECT_EQ(node->models()->Requests("/models/ppocr-v5-latin/det.ort").gets, 0u);

  // The same spec is tried again with only the flag changed, so the metered network alone accounts
  // for the earlier wait.
  SetNetworkMetered({}, false);
  Recorded got;
  auto m = OpenOcrModel({}, spec, got.Sink());
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->model->Charset(), "a\nb");
  ASSERT_FALSE(got.states.empty());
  // Progress states may come before it, so "ready" is looked for only at the end.
  EXPECT_EQ(got.states.back(), appshell::Json({{"name", kOcrModelName}, {"status", "ready"}}));
  EXPECT_EQ(opened_threads, OcrThreads());
  const std::string dir = ModelDir().value() + "/" + kOcrModelName;
  EXPECT_EQ(opened_files["det.ort"], dir + "/det.ort");
  EXPECT_EQ(opened_files["rec.ort"], dir + "/rec.ort");
  m->close();
  // A table without the model's digests names no model: nothing is asked of the node.
  Recorded none;
  modelfetch::Spec unnamed = spec;
  // The first file keeps its digest, and both files are already in the models folder from the
  // delivery above; the spec is refused all the same.
  unnamed.files[1].sha256.clear();
  EXPECT_TRUE(
      base::Is(OpenOcrModel({}, unnamed, none.Sink()).error(), modelfetch::ErrNoModelNamed));
  EXPECT_TRUE(none.states.empty());
}

#endif

}  // namespace
}  // namespace tavry

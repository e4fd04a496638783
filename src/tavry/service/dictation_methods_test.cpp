// Dictation through the bound methods, as the page drives it: the model fetched from a dev node
// serving the test model table (the tone transducer and the real Silero VAD), then a session
// over a tune of tones, whose text comes back as an event and never reaches the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/mutex.h"
#include "dictation/wav.h"
#include "tavry/host/dictation_delivery.h"
#include "tavry/host/dictation_test_audio.h"
#include "tavry/host/dictator.h"
#include "tavry/host/model_node_test_util.h"
#include "tavry/host/test_models_test_util.h"
#include "tavry/service/method_table_test_util.h"
#include "tonetune/tone_tune.h"

namespace tavry {
namespace {

using appshell::Json;
using ::testing::ElementsAre;

class DictationMethodsTest : public testing::MethodTableTest {
 protected:
  void TearDown() override {
    MethodTableTest::TearDown();
    RegisterDictationLoader(nullptr);
  }
  // The statuses of "model:progress" for the dictation model, repeats folded.
  std::vector<std::string> ModelStates() {
    std::vector<std::string> out;
    for (const auto& e : events_.All()) {
      if (e.name != kModelProgressEvent || e.args[0].value("name", "") != kDictationModelName) {
        continue;
      }
      std::string s = e.args[0].value("status", "");
      if (out.empty() || out.back() != s) out.push_back(s);
    }
    return out;
  }
  std::vector<std::string> SessionEvents() {
    std::vector<std::string> out;
    for (const auto& e : events_.All()) {
      const Json& p = e.args.empty() ? Json() : e.args[0];
      if (e.name == "dictation:state") out.push_back(p.value("state", ""));
      if (e.name == "dictation:speech") out.push_back(p.value("active", false) ? "on" : "off");
      if (e.name == "dictation:final") out.push_back("\"" + p.value("text", "") + "\"");
    }
    return out;
  }
};

TEST_F(DictationMethodsTest, WithoutAControllerOnlyTheStatusAnswers) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({}));
  EXPECT_EQ(Ok("DictationStatus", Json::array()), ToJson(NoDictatorStatus()));
  for (const char* method :
       {"DictationStart", "DictationFeed", "DictationStop", "DictationDownload"}) {
    auto got = Call(method, Json::array({"AAAA"}));
    ASSERT_FALSE(got.ok()) << method;
    EXPECT_EQ(got.error().Text(), "dictation is not available in this build") << method;
  }
}

// The page asks for the test audio source's samples before it opens the microphone: none
// without the variable, the file's samples with it, and a clear error for a file the engine
// could not hear, which the page shows instead of recording.
TEST_F(DictationMethodsTest, TheTestAudioSourceGivesAWavFilesSamples) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({}));
  testing::SavedEnv env({kTestAudioVariable});
  EXPECT_EQ(Ok("DictationTestAudio", Json::array()), Json());
  const std::string pcm("\x01\x80\xff\x7f\x00\x00", 6);
  const std::string wav = (root_ / "tune.wav").string();
  std::ofstream(wav, std::ios::binary) << dictation::WavFile(pcm);
  setenv(kTestAudioVariable, wav.c_str(), 1);
  EXPECT_EQ(Ok("DictationTestAudio", Json::array()), base::Base64Encode(base::Bytes(pcm)));

  std::string stereo = dictation::WavFile(pcm);
  stereo[22] = 2;
  std::ofstream(wav, std::ios::binary) << stereo;
  auto refused = Call("DictationTestAudio", Json::array());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "dictation: test audio: wav: the audio is not 16-bit PCM, mono, at 16000 Hz (the "
            "file holds format 1, 2 channels, 16000 Hz, 16 bits)");
  std::ofstream(wav, std::ios::binary) << std::string(kTestAudioLimit + 1, 'x');
  EXPECT_EQ(Call("DictationTestAudio", Json::array()).error().Text(),
            "dictation: test audio: larger than 4 MiB: " + wav);
}

#ifdef TAVRY_TONE_TRANSDUCER

TEST_F(DictationMethodsTest, TheModelArrivesAndASessionHearsATune) {
  testing::ServedModels served((root_ / "cache").string());
  if (!served.Serves(kDictationModelName)) GTEST_SKIP() << "this build serves no dictation model";
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Solfège.md", "# Solfège\n"}}));
  RegisterDictationLoader([lib = served.catalogue.ort_library](const modelfetch::Installed& f) {
    return LoadDictationEngine(f, lib);
  });
  Svc().SetDictator(std::make_shared<Dictator>(Svc().DictatorParts(served.catalogue)));

  Json status = Ok("DictationStatus", Json::array());
  EXPECT_EQ(status["available"], true);
  EXPECT_EQ(status["model"]["status"], "absent");
  EXPECT_THAT(ModelStates(), ElementsAre("absent"));
  auto early = Call("DictationStart", Json::array());
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().Text(), "dictation: the model is not installed");
  EXPECT_EQ(Ok("DictationStop", Json::array()), 0);
  Ok("DictationDownload", Json::array());
  EXPECT_THAT(ModelStates(), ElementsAre("absent", "downloading", "ready"));

  std::vector<std::string> log;
  base::Mutex log_mu;
  base::SetLogSink([&](std::string_view line) {
    base::MutexLock lock(log_mu);
    log.emplace_back(line);
  });
  events_.Clear();
  Ok("DictationStart", Json::array());
  ASSERT_TRUE(events_.WaitForMatch(
      "dictation:state", [](const Json& p) { return p.value("state", "") == "listening"; }));
  auto hz = tonetune::BandCentres(std::string(TAVRY_TONE_TRANSDUCER) + "/tones.txt");
  ASSERT_TRUE(hz.ok()) << hz.error().Text();
  const std::string pcm = tonetune::TunePcm(*hz, {0, 1, 2});
  for (size_t at = 0; at < pcm.size(); at += 3200) {  // 100 ms blocks
    Ok("DictationFeed", Json::array({base::Base64Encode(base::Bytes(pcm.substr(at, 3200)))}));
  }
  Json last = Ok("DictationStop", Json::array());
  base::SetLogSink(nullptr);
  // The hum blurs the lowest band, so the words read need not be the tune's own: the tone
  // transducer's test holds them. Here the utterance must come back as text of its words.
  std::vector<std::string> got = SessionEvents();
  ASSERT_EQ(got.size(), 7u) << ::testing::PrintToString(got);
  EXPECT_THAT(std::vector<std::string>(got.begin(), got.begin() + 4),
              ElementsAre("loading", "listening", "on", "off"));
  EXPECT_THAT(got[4], ::testing::MatchesRegex("\"(do|re|mi|fa)( (do|re|mi|fa))*\""));
  EXPECT_THAT(std::vector<std::string>(got.begin() + 5, got.end()),
              ElementsAre("transcribing", "idle"));
  std::vector<uint64_t> seqs;
  for (const auto& e : events_.All()) {
    if (e.name.rfind("dictation:", 0) == 0) seqs.push_back(e.args[0]["seq"].get<uint64_t>());
  }
  ASSERT_FALSE(seqs.empty());
  for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], i + 1);
  EXPECT_EQ(last, seqs.back());
  const std::string text = got[4].substr(1, got[4].size() - 2);
  for (const std::string& line : log) EXPECT_EQ(line.find(text), std::string::npos) << line;
  Svc().Shutdown();  // before the node and the environment go
}

#endif

}  // namespace
}  // namespace tavry

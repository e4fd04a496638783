#include "localsettings/localsettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "localsettings/device_sealer.h"

namespace tavry::localsettings {
namespace {

namespace fs = std::filesystem;

// A device whose key is there, and one that has the public key only (its private key is locked):
// it seals but cannot open.
struct Devices {
  base::X25519Pair pair = base::X25519Random();
  DeviceSealer with_key{statefile::Sealer::New(pair.pub, pair.priv)};
  DeviceSealer without_key{statefile::Sealer::New(pair.pub, base::Key32())};
};

class LocalSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/localsettings_testXXXXXX";
    root_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string File() { return base::ReadFile(SettingsPath(root_)).value(); }
  void Put(const std::string& text) {
    ASSERT_TRUE(atomicfile::WriteFile(SettingsPath(root_), text, 0600).ok());
  }

  std::string root_;
};

TEST_F(LocalSettingsTest, APinByIdWritesTheIndentedFile) {
  auto updated = Update(root_, nullptr, [](Settings& s) {
    s.pinned.push_back({"0123abcd", "a.md"});
  });
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(File(), R"({
  "version": 1,
  "settings": {
    "pinned": [
      {
        "id": "0123abcd"
      }
    ]
  }
})");
  EXPECT_EQ(base::Lstat(SettingsPath(root_))->st_mode & 0777, 0600u);
}

TEST_F(LocalSettingsTest, EveryFieldRoundTripsAndEmptyOnesAreLeftOut) {
  Settings s;
  s.plaintext_files = false;
  s.history_thin = true;
  s.history_days = 30;
  s.pinned = {{"", "Projects/a.md"}, {"ff00", ""}};
  s.vault_name = NameOrigin{true, false, "invite", ""};
  s.notify = "mentions";
  s.prefetch_on_metered = true;
  s.attachment_days = -1;
  s.keep_notes = {"00112233445566778899aabbccddeeff"};
  std::string text = Encode(s);
  EXPECT_EQ(Decode(text).value(), s);
  EXPECT_NE(text.find(R"("plaintextFiles": false)"), std::string::npos);
  EXPECT_NE(text.find(R"("vaultName": {
      "own": true,
      "from": "invite"
    })"),
            std::string::npos)
      << text;
  EXPECT_EQ(Encode(Settings{}), "{\n  \"version\": 1,\n  \"settings\": {}\n}");
}

TEST_F(LocalSettingsTest, ReadsPinsInEitherFormAndAnyVersion) {
  Put(R"({"version": 7, "settings": {"pinned": ["a.md", {"id": "x1"}, {"path": "b.md"}], "notify": "loud"}})");
  auto read = Read(root_, nullptr);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(read->pinned, (std::vector<Ref>{{"", "a.md"}, {"x1", ""}, {"", "b.md"}}));
  EXPECT_EQ(read->notify, "loud");
}

TEST_F(LocalSettingsTest, AFileThatCannotBeReadIsNeverOverwritten) {
  Devices devices;
  DeviceSealer& with_key = devices.with_key;
  DeviceSealer& without_key = devices.without_key;
  struct Case {
    std::string name;
    std::function<void()> setup;
    Sealer* sealer;
  } cases[] = {
      {"malformed", [&] { Put("{\"settings\": {\"pinned\": 3}}"); }, nullptr},
      {"not JSON", [&] { Put("{\"version\": 1, \"sett"); }, nullptr},
      {"sealed without key",
       [&] {
         ASSERT_TRUE(with_key.Write(SettingsPath(root_), kFileName, Encode(Settings{}), 0600).ok());
       },
       &without_key},
  };
  for (const auto& c : cases) {
    c.setup();
    std::string before = File();
    bool called = false;
    auto updated = Update(root_, c.sealer, [&](Settings& s) {
      called = true;
      s.notify = "off";
    });
    EXPECT_FALSE(updated.ok()) << c.name;
    EXPECT_FALSE(called) << c.name;
    EXPECT_EQ(File(), before) << c.name;
    EXPECT_FALSE(Read(root_, c.sealer).ok()) << c.name;
    EXPECT_EQ(Load(root_, c.sealer), Settings{}) << c.name;
  }
}

TEST_F(LocalSettingsTest, ASealerSealsAPlainFileOnRead) {
  Settings off;
  off.notify = "off";
  Put(Encode(off));
  Devices devices;
  DeviceSealer& sealer = devices.with_key;
  auto read = Read(root_, &sealer);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->notify, "off");
  EXPECT_TRUE(File().starts_with("tavry-state"));
  EXPECT_FALSE(Decode(File()).ok());
  ASSERT_TRUE(Update(root_, &sealer, [](Settings& s) { s.history_days = 3; }).ok());
  EXPECT_EQ(Load(root_, &sealer).history_days, 3);
  EXPECT_EQ(Load(root_, &sealer).notify, "off");
}

TEST_F(LocalSettingsTest, ConcurrentUpdatesOfDifferentFieldsBothSurvive) {
  {
    std::vector<std::jthread> writers;
    for (int i = 0; i < 20; i++) {
      writers.emplace_back([&, i] {
        auto r = Update(root_, nullptr, [i](Settings& s) {
          if (i % 2) {
            s.history_days++;
          } else {
            s.attachment_days++;
          }
        });
        EXPECT_TRUE(r.ok());
      });
    }
  }
  Settings s = Load(root_, nullptr);
  EXPECT_EQ(s.history_days, 10);
  EXPECT_EQ(s.attachment_days, 10);
}

TEST(RefTest, ReadAndWrittenInEitherForm) {
  struct Case {
    std::string json;
    std::optional<Ref> want;  // nullopt: fails
  } cases[] = {
      {R"(" Inbox/a.md")", Ref{"", " Inbox/a.md"}},
      {R"({"path": "b.md"})", Ref{"", "b.md"}},
      {R"({"id": "ff", "path": "b.md"})", Ref{"ff", "b.md"}},
      {"null", Ref{}},
      {"3", std::nullopt},
      {R"({"id": 3})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = DecodeRef(nlohmann::json::parse(c.json), "ref");
    ASSERT_EQ(got.ok(), c.want.has_value()) << c.json;
    if (c.want) {
      EXPECT_EQ(*got, *c.want) << c.json;
    }
  }
  EXPECT_EQ(DecodeRef(nlohmann::json::parse("3"), "ref").error().Text(),
            "localsettings: \"ref\" is not a path or an object");
  for (auto [ref, want] :
       std::initializer_list<std::pair<Ref, const char*>>{{{"ff", "b.md"}, R"({"id":"ff"})"},
                                                          {{"", "Inbox/a.md"}, R"("Inbox/a.md")"},
                                                          {{}, R"("")"}}) {
    base::JsonWriter w;
    w.Value(ref);
    EXPECT_EQ(w.Finish().value(), want);
  }
}

}  // namespace
}  // namespace tavry::localsettings

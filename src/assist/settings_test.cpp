/*
 * Tests the settings against real files in a temporary folder, and the address, key and sharing
 * rules through tables of inputs. The file tests write JSON by hand or through SaveDevice and
 * SetKey, then look at both the loaded Device and the raw text on disk, since a key in the wrong
 * file would not show in the loaded result. Each of them gets a folder of its own from the
 * fixture, so they do not depend on order.
 */
#include "assist/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "base/fs.h"

namespace tavry::assist {
namespace {

// Leaves `name`, `model` and the flags at their defaults. `mine` is thus false until something
// derives it.
Endpoint Make(std::string id, std::string kind, std::string base_url, std::string key) {
  Endpoint e;
  e.id = std::move(id);
  e.kind = std::move(kind);
  e.base_url = std::move(base_url);
  e.key = std::move(key);
  return e;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/assist-settings-XXXXXX";
    root_ = mkdtemp(tmpl);
    // Two levels below the root and not created here, so saving has to make the missing folders
    // itself.
    dir_ = root_ + "/config/tavry";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Put(const char* name, const std::string& text) {
    std::filesystem::create_directories(dir_);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next call reads it.
    std::ofstream(dir_ + "/" + name) << text;
  }
  std::string Get(const char* name) { return base::ReadFile(dir_ + "/" + name).value(); }
  mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits, leaving just the permissions to compare with 0700 or 0600.
    return st.st_mode & 0777;
  }

  std::string root_, dir_;
};

TEST_F(SettingsTest, LoadTable) {
  // The second and third cases differ by a single endpoint: without one, an old file that says off
  // is turned on; with one, the user's choice stands. In the last case the missing version counts
  // as the current one, so off stays off.
  struct Case {
    const char* name;
    const char* file;  // null: no file
    bool enabled;
    size_t endpoints;
  } cases[] = {
      {"no file", nullptr, true, 0},
      {"old version, off, no endpoints", R"({"version":2,"enabled":false})", true, 0},
      {"old version, off, one endpoint",
       R"({"version":2,"enabled":false,"endpoints":[{"id":"a","baseURL":"http://x"}]})", false, 1},
      {"no version keeps enabled", R"({"enabled":false})", false, 0},
  };
  for (const Case& c : cases) {
    // Removes the root as well, so the case without a file also runs without a folder. Put creates
    // the path again for the others.
    std::filesystem::remove_all(root_);
    if (c.file != nullptr) Put(kDeviceFile, c.file);
    Loaded got = LoadDevice(dir_);
    EXPECT_FALSE(got.error) << c.name;
    EXPECT_EQ(got.device.enabled, c.enabled) << c.name;
    EXPECT_EQ(got.device.endpoints.size(), c.endpoints) << c.name;
    EXPECT_TRUE(got.device.vaults.empty()) << c.name;
  }
  // The endpoint is complete but the outer object is never closed. The result must be the plain
  // defaults, with nothing taken from the part that could be read.
  Put(kDeviceFile, R"({"endpoints":[{"id":"a"}],)");
  Loaded bad = LoadDevice(dir_);
  EXPECT_TRUE(bad.error);
  EXPECT_TRUE(bad.device.endpoints.empty());
  EXPECT_TRUE(bad.device.enabled);
}

TEST_F(SettingsTest, StoredKeyWinsOverFileAndMineIsDerived) {
  // Both flags contradict what is derived: "groq" is a hosted kind despite true, and the second
  // endpoint names no kind, so its loopback address makes it the user's own despite false. The key
  // inside this file must vanish, since the keys file has none for "a".
  Put(kDeviceFile, R"({"endpoints":[{"id":"a","key":"leaked","kind":"groq","mine":true},)"
                   R"({"id":"b","baseURL":"http://127.0.0.1:8080/v1","mine":false}]})");
  Put(kKeysFile, R"({"b":"kb"})");
  Device d = LoadDevice(dir_).device;
  ASSERT_EQ(d.endpoints.size(), 2u);
  EXPECT_EQ(d.endpoints[0].key, "");
  EXPECT_FALSE(d.endpoints[0].mine);
  EXPECT_EQ(d.endpoints[1].key, "kb");
  EXPECT_TRUE(d.endpoints[1].mine);
}

TEST_F(SettingsTest, SaveKeepsRemovesAndCleansKeys) {
  Device d;
  d.endpoints.push_back(Make("", "", "http://localhost:11434/v1", " k1 "));
  d.endpoints.push_back(Make("00000000000000bb", "", "", "Bearer  k2"));
  d.vaults["v"].order = {"00000000000000bb"};
  ASSERT_TRUE(SaveDevice(dir_, d).ok());
  EXPECT_TRUE(d.endpoints[0].id.empty()) << "the caller's list is not changed";

  std::string stored = Get(kDeviceFile);
  // Looks for the field name and not a key's value, so even an empty "key" field would fail.
  EXPECT_EQ(stored.find("\"key\""), std::string::npos);
  Device loaded = LoadDevice(dir_).device;
  ASSERT_EQ(loaded.endpoints.size(), 2u);
  // The id was made up during the save, so only its form can be checked: 8 random bytes as 16 hex
  // digits.
  EXPECT_TRUE(std::regex_match(loaded.endpoints[0].id, std::regex("[0-9a-f]{16}")));
  EXPECT_EQ(loaded.endpoints[0].key, "k1");
  EXPECT_EQ(loaded.endpoints[1].key, "k2");
  EXPECT_EQ(loaded.vaults["v"].order, std::vector<std::string>{"00000000000000bb"});
  EXPECT_EQ(Mode(dir_), 0700u);
  EXPECT_EQ(Mode(dir_ + "/" + kDeviceFile), 0600u);
  EXPECT_EQ(Mode(dir_ + "/" + kKeysFile), 0600u);

  // Saved again with an empty key: the stored key stays. Removed: its key goes.
  loaded.endpoints[1].key.clear();
  // The endpoint's URL is the one stored by the first save, which is the condition for carrying
  // its key over.
  ASSERT_TRUE(SaveDevice(dir_, loaded).ok());
  EXPECT_EQ(LoadDevice(dir_).device.endpoints[1].key, "k2");
  std::string first_id = loaded.endpoints[0].id;
  loaded.endpoints.erase(loaded.endpoints.begin());
  ASSERT_TRUE(SaveDevice(dir_, loaded).ok());
  EXPECT_EQ(Get(kKeysFile).find(first_id), std::string::npos);
  // The remaining endpoint still has an empty key in `loaded`, so its stored key has now been
  // carried over a second time.
  EXPECT_NE(Get(kKeysFile).find("00000000000000bb"), std::string::npos);
}

TEST_F(SettingsTest, SetKeyCleansAndBlankDeletes) {
  ASSERT_TRUE(SetKey(dir_, "e1", "  BEARER sk-1 ").ok());
  // Searches the raw file, because loading would not show whether the prefix was removed before or
  // after storing.
  EXPECT_EQ(Get(kKeysFile).find("BEARER"), std::string::npos);
  EXPECT_NE(Get(kKeysFile).find("\"sk-1\""), std::string::npos);
  EXPECT_EQ(Mode(dir_), 0700u);
  ASSERT_TRUE(SetKey(dir_, "e1", " \t ").ok());
  EXPECT_EQ(Get(kKeysFile).find("e1"), std::string::npos);
}

// "Bearersk" has no space after the word and is left whole. "Bearer bearer x" loses both prefixes
// because they are tried in that order. In the last case trimming removes the space the prefix
// needs, so the word itself remains as the key.
TEST(CleanKeyTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"  sk  ", "sk"},          {"Bearer sk", "sk"},      {"bearer  sk ", "sk"},
      {" BEARER sk", "sk"},      {"Bearer bearer x", "x"}, {"Bearersk", "Bearersk"},
      {"\tBearer \n", "Bearer"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanKey(c.in), c.want) << c.in;
}

TEST(IsLocalTest, Table) {
  struct Case {
    const char* url;
    bool want;
  } cases[] = {
      {"http://localhost/v1", true},
      {"http://LocalHost:11434/v1", true},
      {"http://127.0.0.2:8080", true},
      {"http://[::1]:8080/v1", true},
      {"http://192.168.1.5:11434", false},
      {"https://api.openai.com/v1", false},
      {"::not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLocal(c.url), c.want) << c.url;
}

TEST(IsRemoteTest, Table) {
  struct Case {
    const char* url;
    bool want;
  } cases[] = {
      {"https://api.openai.com/v1", true},      {"http://8.8.8.8:8080", true},
      {"http://[2606:4700::1111]/v1", true},    {"http://localhost:11434", false},
      {"http://127.0.0.1/v1", false},           {"http://192.168.1.5:11434", false},
      {"http://169.254.169.254/latest", false}, {"http://[::ffff:10.0.0.1]/", false},
      {"http://[64:ff9b::c0a8:101]/", false},   {"http://router/v1", false},
      {"http://NAS.Local./v1", false},          {"http://gpu.internal/v1", false},
      {"http://app.localhost/v1", false},       {"::not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRemote(c.url), c.want) << c.url;
}

// The path never counts and a default port equals one written out, so both example.com URLs on
// port 80 agree. The scheme does count, which keeps a key stored for https from following to http.
TEST(OriginOfTest, Table) {
  EXPECT_EQ(OriginOf("https://API.example.com/v1/"), "https://api.example.com:443");
  EXPECT_EQ(OriginOf("http://[::1]:8080/v1"), "http://::1:8080");
  EXPECT_EQ(OriginOf("http://example.com:80/a"), OriginOf("http://example.com/b"));
  EXPECT_NE(OriginOf("http://example.com/v1"), OriginOf("https://example.com/v1"));
  EXPECT_EQ(OriginOf("::not a url"), "");
}

TEST(NormalizeTest, KindTableThenAddress) {
  struct Case {
    const char* kind;
    const char* url;
    bool want;
  } cases[] = {
      {"ollama", "https://gpu.example.com", true}, {"", "http://127.0.0.1:1234", true},
      {"openai", "http://localhost:1234", false},  {"Ollama", "https://gpu.example.com", false},
      {"Ollama", "http://localhost", true},
  };
  for (const Case& c : cases) {
    Endpoint e = Make("", c.kind, c.url, "");
    // Starts from the opposite of the expected value, so a Normalize that did nothing would fail
    // each case.
    e.mine = !c.want;
    internal::Normalize(e);
    EXPECT_EQ(e.mine, c.want) << c.kind << " " << c.url;
  }
}

TEST(SharedTest, ParseDerivesMineAndRelayed) {
  // A hosted kind on localhost that claims to be the user's own: the kind decides, against both
  // the flag and the address.
  auto s = ParseShared(
      R"({"id":"a","kind":"groq","mine":true,"baseURL":"http://localhost","sharedBy":"u1",)"
      R"("via":"device","device":"d1"})");
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->endpoint.mine);
  EXPECT_EQ(s->shared_by, "u1");
  EXPECT_TRUE(Relayed(*s));
  // "via" still says "device", but without a device id there is nobody to relay through.
  s->device.clear();
  EXPECT_FALSE(Relayed(*s));
  EXPECT_FALSE(ParseShared("[1]").ok());
}

TEST(PublicTest, NoKeyLeaves) {
  Device d;
  d.endpoints.push_back(Make("a", "", "", "secret"));
  d.endpoints.push_back(Make("b", "", "", ""));
  PublicDevice p = Public(d);
  ASSERT_EQ(p.endpoints.size(), 2u);
  EXPECT_TRUE(p.endpoints[0].has_key);
  EXPECT_FALSE(p.endpoints[1].has_key);
  EXPECT_EQ(p.endpoints[0].endpoint.key, "");
  base::JsonWriter w;
  // The written JSON is searched too, since that is what the front end receives. An empty map of
  // vaults must appear as {} and not be left out.
  w.Value(p);
  std::string json = w.Finish().value();
  EXPECT_EQ(json.find("secret"), std::string::npos);
  EXPECT_NE(json.find("\"vaults\":{}"), std::string::npos) << json;
}

}  // namespace
}  // namespace tavry::assist

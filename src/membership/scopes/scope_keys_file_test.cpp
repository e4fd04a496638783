// The scope keys file: its exact form, what a load keeps and drops, that a file this build cannot
// parse is kept aside before a write, and that concurrent founders keep both keys.
#include "membership/scopes/scope_keys_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_fields.h"

namespace tavry::membership {
namespace {

// Each test works in its own fresh directory under /tmp. The destructor deletes the whole tree, so
// side files and a directory put where the keys file belongs go with it.
struct Folder {
  Folder() {
    std::string tmpl = "/tmp/scopekeys-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name = kScopeKeysName) const { return path + "/" + name; }
  std::string path;
};

// The pair is random, so two calls give devices that cannot open what is sealed to the other.
vsync::DeviceFile NewDevice() {
  base::X25519Pair pair = base::X25519Random();
  vsync::DeviceFile d;
  d.pub = pair.pub;
  d.priv = pair.priv;
  return d;
}

base::Key32 KeyOf(uint8_t b) {
  std::array<uint8_t, 32> raw;
  raw.fill(b);
  return base::Key32(raw);
}

vsync::ScopeID ScopeOf(uint8_t b) {
  vsync::ScopeID id{};
  id.fill(b);
  return id;
}

// The key of generation g is filled with the byte g + 1, so keys of different generations differ,
// and gen ends as the largest generation listed, in whatever order they come. KeysAt({2, 10})
// gives keys of 0x03 and 0x0b bytes and gen 10.
vsync::ScopeKeys KeysAt(std::initializer_list<uint16_t> gens) {
  vsync::ScopeKeys k;
  for (uint16_t g : gens) {
    k.keys[g] = KeyOf(static_cast<uint8_t>(g + 1));
    k.gen = std::max(k.gen, g);
  }
  return k;
}

TEST(ScopeKeysFileTest, WritesTheFileAsItsReadersExpect) {
  Folder dir;
  const vsync::DeviceFile device = NewDevice();
  // Generations 2 and 10 sort differently as numbers and as text, "10" coming before "2", so the
  // order check below can tell which one the writer uses.
  vsync::ScopeKeys full = KeysAt({2, 10});
  full.vault = ScopeOf(0x77);
  full.realm_claim = {1, 2, 3};
  full.bucket_admin = std::vector<uint8_t>(32, 9);
  full.bucket_admin_from = 10;
  full.parent = ScopeOf(0x55);  // never stored
  full.under[10] = 3;
  // The second scope has one key and none of the optional fields, to show what the writer leaves
  // out for it.
  const HeldKeys held = {{ScopeOf(1), full}, {ScopeOf(2), KeysAt({0})}};
  ASSERT_TRUE(SaveScopeKeys(dir.path, held, device).ok());

  const std::string text = base::ReadFile(dir.File()).value();
  EXPECT_LT(text.find("\"10\""), text.find("\"2\"")) << "generations in text order";
  // With a start position of 0, rfind can match at the very beginning and nowhere else, which
  // makes this a prefix check on the exact indentation.
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"scopes\": [\n", 0), 0u) << text;
  const base::jsonfields::Json json = base::jsonfields::Parse(text).value();
  const auto& bare = json["scopes"][1];
  // An unset vault is still written, as sixteen zeros, while the unset fields listed below are
  // left out altogether.
  EXPECT_EQ(bare["vault"], base::jsonfields::Json(std::vector<int>(16, 0)));
  for (const char* absent : {"realmClaim", "bucketAdmin", "bucketAdminFrom", "parent"}) {
    EXPECT_FALSE(bare.contains(absent)) << absent;
  }
  // A sealed box adds 48 bytes to its content, a 32-byte one-time public key and a 16-byte tag, so
  // a 32-byte key becomes 32 + 48 = 80.
  EXPECT_EQ(base::FromBase64(bare["keys"]["0"].get<std::string>())->size(), 80u);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const HeldKeys back = LoadScopeKeys(dir.path, device);
  ASSERT_EQ(back.size(), 2u);
  const vsync::ScopeKeys& got = back.at(ScopeOf(1));
  EXPECT_EQ(got.gen, 10);
  EXPECT_EQ(got.keys, full.keys);
  EXPECT_EQ(got.vault, full.vault);
  EXPECT_EQ(got.realm_claim, full.realm_claim);
  EXPECT_EQ(got.bucket_admin, full.bucket_admin);
  EXPECT_EQ(got.bucket_admin_from, 10);
  // The parent and the under entry were set before the save, so finding both empty here shows that
  // they do not pass through the file.
  EXPECT_TRUE(vsync::IsZero(got.parent));
  EXPECT_TRUE(got.under.empty());

  // A save replaces the whole set, so both scopes are gone afterwards. An empty map is written as
  // null, not as an empty list, and must load as no scopes.
  ASSERT_TRUE(SaveScopeKeys(dir.path, {}, device).ok());
  EXPECT_TRUE(
      base::jsonfields::Parse(base::ReadFile(dir.File()).value()).value()["scopes"].is_null());
  EXPECT_TRUE(LoadScopeKeys(dir.path, device).empty());
}

TEST(ScopeKeysFileTest, WhatALoadKeepsAndDrops) {
  const vsync::DeviceFile device = NewDevice(), other = NewDevice();
  // Both texts hold the same key and differ just in the device they are sealed to, so a different
  // outcome can come from nothing else.
  const std::string mine = base::Base64Encode(base::SealedBoxSeal(KeyOf(5).span(), device.pub));
  const std::string theirs = base::Base64Encode(base::SealedBoxSeal(KeyOf(5).span(), other.pub));
  // This box opens properly with the device's key but holds 31 bytes, so it has to be turned down
  // for its length after opening.
  const std::string short_key =
      base::Base64Encode(base::SealedBoxSeal(std::vector<uint8_t>(31, 1), device.pub));
  // Sixteen ones are the id ScopeOf(1) builds. The thirty spaces inside the array check that the
  // loader accepts other spacing than the writer's.
  const std::string scope = "[" + std::string(30, ' ') + "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";
  // The entry says generation 3 whatever keys it is given. The loop expects gen 3 even where the
  // surviving key is 7 or 2, so the current generation is taken from the file and not worked out
  // from the keys.
  auto entry = [&](const std::string& keys) {
    return "{\"scope\":" + scope + ",\"gen\":3,\"keys\":{" + keys + "}}";
  };
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::vector<uint16_t> gens;       // of scope 1; empty: not held
  };
  // Most texts have no version and load all the same. Among the names, 65536 is one more than a
  // uint16_t can hold, and -1 and x are no generations either, so of that entry's seven keys just
  // 7 stays.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, {}},
      {"scopes null", "{\"version\":1,\"scopes\":null}", {}},
      {"mine", "{\"scopes\":[" + entry("\"3\":\"" + mine + "\"") + "]}", {3}},
      {"sealed to another device: dropped",
       "{\"scopes\":[" + entry("\"3\":\"" + theirs + "\"") + "]}",
       {}},
      {"names that are no generation, a short key and another device's are skipped",
       "{\"scopes\":[" +
           entry("\"65536\":\"" + mine + "\",\"x\":\"" + mine + "\",\"-1\":\"" + mine +
                 "\",\"4\":\"" + short_key + "\",\"5\":\"" + theirs + "\",\"7\":\"" + mine +
                 "\",\"8\":\"not base64\"") +
           "]}",
       {7}},
      {"a later entry replaces an earlier one",
       "{\"scopes\":[" + entry("\"1\":\"" + mine + "\"") + "," + entry("\"2\":\"" + mine + "\"") +
           "]}",
       {2}},
      {"unreadable", "{\"scopes\":[", {}},
      {"not the file's form", "{\"scopes\":{}}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder dir;
    if (c.text) {
      ASSERT_TRUE(atomicfile::WriteFile(dir.File(), *c.text, 0600).ok());
    }
    // The load has no error to return: a missing, broken or wrongly shaped file gives an empty
    // map, the same as a file without scopes.
    const HeldKeys held = LoadScopeKeys(dir.path, device);
    std::vector<uint16_t> gens;
    if (auto it = held.find(ScopeOf(1)); it != held.end()) {
      for (const auto& [g, k] : it->second.keys) gens.push_back(g);
      EXPECT_EQ(it->second.gen, 3);
    }
    EXPECT_EQ(gens, c.gens);
    // A scope none of whose keys can be used is left out of the map, not held with an empty key
    // list.
    EXPECT_EQ(held.size(), c.gens.empty() ? 0u : 1u);
  }
}

TEST(ScopeKeysFileTest, AnUnreadableFileIsKeptAsideBeforeAWrite) {
  Folder dir;
  const vsync::DeviceFile device = NewDevice();
  // The text is written with mode 0644 so that the 0600 found on the copy below shows that keeping
  // it aside also narrows its permissions.
  ASSERT_TRUE(atomicfile::WriteFile(dir.File(), "{\"scopes\":[ first", 0644).ok());
  ScopeKeysFile file(dir.path);
  // The edit still runs when the old text cannot be parsed. The old bytes move to the side file
  // and the new file then holds what the edit added.
  ASSERT_TRUE(file.Update(device,
                          [](HeldKeys& k) -> base::Result<bool> {
                            k[ScopeOf(1)] = KeysAt({0});
                            return true;
                          })
                  .ok());
  EXPECT_EQ(base::ReadFile(dir.File("scopes.json.unreadable")).value(), "{\"scopes\":[ first");
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("scopes.json.unreadable").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LoadScopeKeys(dir.path, device).size(), 1u);

  // A second unreadable text moves the first copy on instead of writing over it.
  ASSERT_TRUE(atomicfile::WriteFile(dir.File(), "second", 0600).ok());
  // SaveScopeKeys keeps the old text aside just as Update does. The newest unreadable text takes
  // the plain side name and the earlier one moves to ".old".
  ASSERT_TRUE(SaveScopeKeys(dir.path, {}, device).ok());
  EXPECT_EQ(base::ReadFile(dir.File("scopes.json.unreadable")).value(), "second");
  EXPECT_EQ(base::ReadFile(dir.File("scopes.json.unreadable.old")).value(), "{\"scopes\":[ first");

  // A file that cannot be read for another reason is not written over.
  std::filesystem::remove(dir.File());
  // A directory under the file's name makes the read fail without the file being absent or
  // unparsable, and the save must then give an error.
  std::filesystem::create_directory(dir.File());
  EXPECT_FALSE(SaveScopeKeys(dir.path, {}, device).ok());
  // Nothing to seal to: an error, nothing written.
  Folder empty;
  EXPECT_FALSE(SaveScopeKeys(empty.path, {{ScopeOf(1), KeysAt({0})}}, vsync::DeviceFile{}).ok());
  EXPECT_FALSE(std::filesystem::exists(empty.File()));
}

TEST(ScopeKeysFileTest, ConcurrentFoundersKeepEveryKey) {
  Folder dir;
  const vsync::DeviceFile device = NewDevice();
  ScopeKeysFile file(dir.path);
  constexpr int kFounders = 8;
  std::vector<std::thread> founders;
  for (int i = 0; i < kFounders; ++i) {
    // The index is captured by value because the loop changes i while the threads run.
    founders.emplace_back([&, i] {
      EXPECT_TRUE(file.Update(device,
                              [i](HeldKeys& k) -> base::Result<bool> {
                                // The founders add scopes 1 to 8, one each. If two updates started
                                // from the same file content, the later write would drop the
                                // other's scope and the count would fall below 8.
                                k[ScopeOf(static_cast<uint8_t>(i + 1))] = KeysAt({0});
                                return true;
                              })
                      .ok());
    });
  }
  for (std::thread& t : founders) t.join();
  EXPECT_EQ(file.Load(device).size(), static_cast<size_t>(kFounders));

  // An edit that changes nothing writes nothing; one that fails keeps the file.
  const std::string before = base::ReadFile(dir.File()).value();
  // The edit empties the map but reports no change, so Update must hand back the eight scopes the
  // file holds, not the map the edit left behind.
  EXPECT_EQ(file.Update(device,
                        [](HeldKeys& k) -> base::Result<bool> {
                          k.clear();
                          return false;
                        })
                .value()
                .size(),
            static_cast<size_t>(kFounders));
  EXPECT_FALSE(file.Update(device,
                           [](HeldKeys& k) -> base::Result<bool> {
                             k.clear();
                             return base::Error::New("no");
                           })
                   .ok());
  // Sealing uses a fresh one-time key for each box, so even a rewrite of the same keys would
  // change the text. Equal bytes therefore show that nothing was written.
  EXPECT_EQ(base::ReadFile(dir.File()).value(), before);
}

TEST(ScopeKeysFileTest, TheKeyNowIsTheCurrentGenerationsOrNone) {
  vsync::ScopeID with{}, without_key{}, absent{};
  with[0] = 1;
  without_key[0] = 2;
  absent[0] = 3;
  base::Key32 key;
  key.mutable_span()[0] = 9;
  HeldKeys held;
  held[with].gen = 3;
  // An older generation sits beside the current one, so the lookup has to go by gen and not take
  // the first key it meets.
  held[with].keys[2] = base::Key32();
  held[with].keys[3] = key;
  held[without_key].gen = 4;
  held[without_key].keys[3] = key;
  const KeyNow now = ScopeKeyAndGenNow(held, with);
  EXPECT_TRUE(now.found);
  EXPECT_EQ(now.gen, 3);
  EXPECT_EQ(now.key, key);
  // Generation 4 is current but only the key of 3 is held. The older key must not stand in for it,
  // yet the generation is still reported.
  const KeyNow missing = ScopeKeyAndGenNow(held, without_key);
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.gen, 4);
  const KeyNow none = ScopeKeyAndGenNow(held, absent);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.gen, 0);
}

}  // namespace
}  // namespace tavry::membership

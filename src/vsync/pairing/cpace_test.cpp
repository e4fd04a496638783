/*
 * Checks the key exchange against published vectors and against itself. The CpaceVectors tests
 * read their cases from the directory named by TAVRY_SHARED and are skipped when no exchange is
 * found there; the Cpace tests need no files. LoadVectors sorts the cases by the fields they
 * contain, and each test walks one of the resulting lists.
 */
#include "vsync/pairing/cpace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/crypto.h"

namespace tavry::vsync {
namespace {

using nlohmann::json;

// The draft's vectors for ristretto255 come twice: in the JSON file, and as Base64 JSON blocks
// in the text of the draft (a later revision, with another channel identifier).
std::string FixtureDir() {
  // Without the variable the result is empty, which LoadVectors takes as "no vectors".
  const char* shared = std::getenv("TAVRY_SHARED");
  return shared ? std::string(shared) + "/fixtures/cpace/" : std::string();
}

// A file that cannot be opened reads as empty text, so a missing fixture leads to a skip and not
// to a crash.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A value that is no hex fails the test but yields empty bytes, so the remaining checks still run.
// The cast to unsigned char is needed because std::tolower is undefined for negative values.
std::vector<uint8_t> Hex(const json& value) {
  std::string text = value.get<std::string>();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto bytes = base::FromHex(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(std::vector<uint8_t>{});
}

// Gives arrays and secret spans the one type the expected values have, so EXPECT_EQ can compare
// and print them.
std::vector<uint8_t> Bytes(std::span<const uint8_t> data) {
  return std::vector<uint8_t>(data.begin(), data.end());
}

CpaceScalar Scalar(const json& value) {
  std::vector<uint8_t> bytes = Hex(value);
  EXPECT_EQ(bytes.size(), 32u);
  // Keeps the 32-byte span below within bounds even when the vector has another length, which the
  // line above has then reported.
  bytes.resize(32);
  return CpaceScalar(std::span<const uint8_t, 32>(bytes.data(), 32));
}

// The JSON blocks ("~~~ test-vectors", lines of "#" and Base64) of the ristretto255 section.
std::vector<json> DraftBlocks(const std::string& md) {
  std::vector<json> out;
  size_t from = md.find("group ristretto255");
  size_t to = md.find("group decaf448", from);
  if (from == std::string::npos) return out;
  const std::string kOpen = "~~~ test-vectors\n";
  // npos is the largest size_t, so `at < to` also ends the loop when no further block is found,
  // even if the closing section heading is missing.
  for (size_t at = md.find(kOpen, from); at < to; at = md.find(kOpen, at)) {
    at += kOpen.size();
    size_t end = md.find("~~~", at);
    std::string base64;
    std::istringstream lines(md.substr(at, end - at));
    for (std::string line; std::getline(lines, line);) {
      // Only what follows the "#" is Base64; lines without one are dropped.
      size_t hash = line.find('#');
      if (hash != std::string::npos) base64 += line.substr(hash + 1);
    }
    auto decoded = base::FromBase64(base64);
    EXPECT_TRUE(decoded.has_value());
    if (decoded) out.push_back(json::parse(decoded->begin(), decoded->end()));
    // Resumes at the closing fence, which does not match kOpen because no " test-vectors" follows
    // it.
    at = end;
  }
  return out;
}

struct Vectors {
  std::vector<std::pair<std::string, json>> exchanges;   // with "ya", "Ya", "K", "ISK_IR" ...
  std::vector<std::pair<std::string, json>> generators;  // with "generator_string(...)"
  std::vector<std::pair<std::string, json>> points;      // "Valid", "Invalid Y1" ...
};

Vectors LoadVectors() {
  Vectors v;
  std::string dir = FixtureDir();
  if (dir.empty()) return v;
  // With exceptions turned off, text that does not parse gives a discarded value, which
  // is_object() rejects on the next line.
  json file = json::parse(ReadText(dir + "testvectors.json"), nullptr, false);
  if (file.is_object() && file.contains("G_Coffee25519")) {
    v.exchanges.emplace_back("json G_Coffee25519", file["G_Coffee25519"]);
    v.points.emplace_back("json G_Coffee25519_points", file["G_Coffee25519_points"]);
  }
  int n = 0;
  for (const json& block : DraftBlocks(ReadText(dir + "testvectors.md"))) {
    // Every block takes a number, even one that goes into no list, so the name in a failure
    // message gives its position in the draft.
    std::string name = "draft block " + std::to_string(n++);
    // The tests are independent, so a block with several of these fields lands in several lists.
    if (block.contains("ISK_IR")) v.exchanges.emplace_back(name, block);
    if (block.contains("encoded generator g")) v.generators.emplace_back(name, block);
    if (block.contains("Invalid Y1")) v.points.emplace_back(name, block);
  }
  return v;
}

class CpaceVectors : public ::testing::Test {
 protected:
  void SetUp() override {
    vectors_ = LoadVectors();
    // Skipping in SetUp keeps the test body from running at all. Only the exchanges decide this;
    // the tests on the other lists assert that theirs are not empty.
    if (vectors_.exchanges.empty()) GTEST_SKIP() << "no CPace test vectors under TAVRY_SHARED";
  }
  Vectors vectors_;
};

TEST_F(CpaceVectors, GeneratorStringAndGenerator) {
  // Without this an empty list would pass, as the loop would check nothing.
  ASSERT_FALSE(vectors_.generators.empty());
  for (const auto& [name, v] : vectors_.generators) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> prs = Hex(v["PRS"]), ci = Hex(v["CI"]), sid = Hex(v["sid"]);
    base::SecretBytes text = CpaceGeneratorString(prs, ci, sid);
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()),
              Hex(v["generator_string(G.DSI,PRS,CI,sid,H.s_in_bytes)"]));
    EXPECT_EQ(Bytes(CpaceGenerator(prs, ci, sid)), Hex(v["encoded generator g"]));
  }
}

TEST_F(CpaceVectors, EveryExchangeGivesItsPointsAndKey) {
  for (const auto& [name, v] : vectors_.exchanges) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> prs = Hex(v["PRS"]), ci = Hex(v["CI"]), sid = Hex(v["sid"]);
    std::vector<uint8_t> ada = Hex(v["ADa"]), adb = Hex(v["ADb"]);
    EXPECT_EQ(Bytes(CpaceGenerator(prs, ci, sid)), Hex(v["g"]));
    // The scalars come from the vector, not from the random generator, which makes the points and
    // the key reproducible.
    CpaceParty a(prs, ci, sid, Scalar(v["ya"]), ada);
    CpaceParty b(prs, ci, sid, Scalar(v["yb"]), adb);
    EXPECT_EQ(Bytes(a.Message()), Hex(v["Ya"]));
    EXPECT_EQ(Bytes(b.Message()), Hex(v["Yb"]));
    // Finish does not reveal the shared point, so it is computed separately here; a wrong K is
    // then told apart from a wrong transcript hash.
    auto k = CpaceScalarMultVfy(Scalar(v["ya"]), b.Message());
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(Bytes(*k), Hex(v["K"]));
    // Each side passes the other's associated data and the opposite flag, and both must arrive at
    // the same key.
    auto isk_a = a.Finish(b.Message(), /*initiator=*/true, adb);
    auto isk_b = b.Finish(a.Message(), /*initiator=*/false, ada);
    ASSERT_TRUE(isk_a.ok() && isk_b.ok());
    EXPECT_EQ(Bytes(isk_a->span()), Hex(v["ISK_IR"]));
    EXPECT_EQ(Bytes(isk_b->span()), Hex(v["ISK_IR"]));
  }
}

TEST_F(CpaceVectors, PointsValidAndInvalid) {
  ASSERT_FALSE(vectors_.points.empty());
  for (const auto& [name, v] : vectors_.points) {
    SCOPED_TRACE(name);
    const json& valid = v["Valid"];
    CpaceScalar s = Scalar(valid["s"]);
    auto product = CpaceScalarMultVfy(s, Hex(valid["X"]));
    ASSERT_TRUE(product.ok());
    EXPECT_EQ(Bytes(*product), Hex(valid["G.scalar_mult_vfy(s,X)"]));
    for (const char* invalid : {"Invalid Y1", "Invalid Y2"}) {
      SCOPED_TRACE(invalid);
      auto refused = CpaceScalarMultVfy(s, Hex(v[invalid]));
      ASSERT_FALSE(refused.ok());
      EXPECT_TRUE(base::Is(refused.error(), ErrCpaceBadPoint));
    }
  }
}

TEST(Cpace, SameSecretAgreesOtherSecretOrSessionDoesNot) {
  const std::vector<uint8_t> ci = {'c', 'i'};
  struct Case {
    const char* name;
    std::string secret_b;
    std::string sid_b;
    bool agree;
  } cases[] = {
      {"same", "K7Q2M9XW4P", "SLOT1", true},
      {"other secret", "K7Q2M9XW4Q", "SLOT1", false},
      {"other session", "K7Q2M9XW4P", "SLOT2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scalars are random, so only agreement can be tested, not a fixed key. With a different
    // secret or session both Finish calls still succeed: a mismatch shows only when the two keys
    // are compared.
    CpaceParty a(base::Bytes("K7Q2M9XW4P"), ci, base::Bytes("SLOT1"));
    CpaceParty b(base::Bytes(c.secret_b), ci, base::Bytes(c.sid_b));
    auto ka = a.Finish(b.Message(), true);
    auto kb = b.Finish(a.Message(), false);
    ASSERT_TRUE(ka.ok() && kb.ok());
    EXPECT_EQ(*ka == *kb, c.agree);
  }
}

TEST(Cpace, BadPeerMessagesAreRefused) {
  CpaceParty a(base::Bytes("secret"), {}, base::Bytes("sid"));
  CpacePoint identity{};
  CpacePoint non_canonical;
  non_canonical.fill(0xff);
  std::vector<uint8_t> short_point(a.Message().begin(), a.Message().end() - 1);
  // The all-zero neutral element and the 0xff bytes, which exceed the field's prime, are refused
  // by libsodium; the 31-byte and the empty message already fail the length check. The caller gets
  // the same error for all four.
  for (base::ByteSpan bad : {base::ByteSpan(identity), base::ByteSpan(non_canonical),
                             base::ByteSpan(short_point), base::ByteSpan()}) {
    auto refused = a.Finish(bad, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(base::Is(refused.error(), ErrCpaceBadPoint));
  }
}

}  // namespace
}  // namespace tavry::vsync

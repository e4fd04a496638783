// tavry-persons as a person runs it: its own process against the dev node in another.
#include "persons/persons.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "devnode/devnode_process_test_util.h"
#include "nlohmann/json.hpp"
#include "twodev/program_run_test_util.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::persons {
namespace {

TEST(PersonsOptions, BadCommandLinesAreRefused) {
  struct Case {
    std::vector<std::string_view> args;
    std::string want;
  } cases[] = {
      {{}, "persons: the command is \"pair\", \"revoke\", \"recover\" or \"third\""},
      {{"forget", "--node", "n", "--dir", "d"},
       "persons: the command is \"pair\", \"revoke\", \"recover\" or \"third\""},
      {{"revoke", "--node", "n"}, "persons: --dir names the folder of the devices"},
      {{"pair", "--dir", "d"}, "persons: --node names the relay node to pair through"},
      {{"pair", "--node", "n"}, "persons: --dir names the folder of the devices"},
      {{"pair", "--node", "n", "--dir"}, "persons: --dir needs a value"},
      {{"pair", "--node", "n", "--dir", "d", "--notes", "0"},
       "persons: --notes needs a number from 1 to 100000, not \"0\""},
      {{"pair", "--node", "n", "--dir", "d", "--wait", "9x"},
       "persons: --wait needs a number from 1 to 3600, not \"9x\""},
      {{"pair", "--node", "n", "--dir", "d", "--color", "red"}, "persons: unknown flag --color"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseOptions(c.args);
    EXPECT_EQ(parsed.ok() ? "" : parsed.error().Text(), c.want);
  }
  auto parsed = ParseOptions(std::vector<std::string_view>{"pair", "--node", "n", "--dir", "d",
                                                           "--notes", "7", "--wait", "30"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().Text();
  EXPECT_EQ(parsed->command, Command::kPair);
  EXPECT_EQ(parsed->notes, 7);
  EXPECT_EQ(parsed->wait.count(), 30);
  parsed = ParseOptions(std::vector<std::string_view>{"revoke", "--node", "n", "--dir", "d"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().Text();
  EXPECT_EQ(parsed->command, Command::kRevoke);
  parsed = ParseOptions(std::vector<std::string_view>{"recover", "--node", "n", "--dir", "d"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().Text();
  EXPECT_EQ(parsed->command, Command::kRecover);
}

// The last line the program printed, as JSON.
nlohmann::json LastLine(const twodev::Ran& ran) {
  const size_t last = ran.out.rfind('{');
  if (last == std::string::npos) return nullptr;
  return nlohmann::json::parse(ran.out.substr(last), nullptr, false);
}

// The program against a dev node of its own over TLS, its devices in a new folder.
class PersonsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    ASSERT_TRUE(node_.ready());
  }
  void TearDown() override { unsetenv("TAVRY_CLOUD_CA"); }

  twodev::Ran Run(const std::string& command, int notes) {
    return twodev::RunProgramAt(TAVRY_PERSONS, command + " --node " + node_.Address("tls") +
                                                   " --dir " + pki_.dir + "/persons --notes " +
                                                   std::to_string(notes));
  }

  wsconn::TestPki pki_;
  devnode::testing::DevNode node_{devnode::testing::TlsArgs(pki_)};
};

// B, empty, pairs with A, which holds 30 notes: the line says B holds them all, A's keyring
// lists B and the two hold a session, and the exit code says it held; a second run in the same
// folder is refused.
TEST_F(PersonsProgram, PairEndsWithTheSecondDeviceSyncingTheVault) {
  const twodev::Ran ran = Run("pair", 30);
  ASSERT_EQ(ran.exit, 0) << ran.out;
  EXPECT_EQ(LastLine(ran),
            nlohmann::json::parse(R"({"notes_b":30,"b_in_a_keyring":true,"session":true})"))
      << ran.out;

  const twodev::Ran again = Run("pair", 30);
  EXPECT_EQ(again.exit, 1);
  EXPECT_THAT(again.out, ::testing::HasSubstr("is not a new or empty folder"));
}

// C pairs and syncs, A revokes it and writes 5 notes: C opens none of them, and the exit code
// says the revocation held.
TEST_F(PersonsProgram, RevokeLeavesTheDeviceOpeningNoneOfWhatFollows) {
  const twodev::Ran ran = Run("revoke", 10);
  EXPECT_EQ(ran.exit, 0) << ran.out;
  EXPECT_EQ(LastLine(ran), nlohmann::json::parse(R"({"c_opened":0})")) << ran.out;
}

// A makes a phrase over a vault of 30 notes; a new machine recovers from the words and syncs
// the vault: the line says its roots are A's and it holds all 30 notes; A, which lives on, names
// the new machine as one of the person's devices and holds the 5 notes it wrote; the exit code
// says it held.
TEST_F(PersonsProgram, RecoverBringsThePersonAndEveryNoteToANewMachine) {
  const twodev::Ran ran = Run("recover", 30);
  EXPECT_EQ(ran.exit, 0) << ran.out;
  EXPECT_EQ(LastLine(ran),
            nlohmann::json::parse(
                R"({"same_roots":true,"notes_new":30,"named_on_a":true,"notes_on_a":5})"))
      << ran.out;
}

// B, paired, is offline while C pairs with A and writes 5 notes: once B runs again its keyring
// lists C and it holds C's notes, and the exit code says it held.
TEST_F(PersonsProgram, ADeviceOfflineWhileAnotherPairedTakesItUpWhenBack) {
  const twodev::Ran ran = Run("third", 10);
  EXPECT_EQ(ran.exit, 0) << ran.out;
  EXPECT_EQ(LastLine(ran), nlohmann::json::parse(R"({"c_in_b_keyring":true,"notes_on_b":5})"))
      << ran.out;
}

}  // namespace
}  // namespace tavry::persons

// The key store against a fake Secret Service of our own, served on a private session bus: the
// test program runs itself again under dbus-run-session.
#include "atrest/secret_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atrest/secret_service_test_util.h"
#include "base/reexec_test_util.h"

namespace tavry::atrest {
namespace {

using testing::FakeSecretService;
using testing::kLogin;
using testing::kOther;
using testing::kRoot;

// Set during static initialisation, before a test can use the session bus. The tests that serve a
// fake assert it first, so the fake's name is not requested on the user's own bus.
const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

// Byte i is fill + i, modulo 256: Secret(1) starts 1, 2, 3 and Secret(2) starts 2, 3, 4, so
// different fills give different keys.
base::Key32 Secret(uint8_t fill) {
  base::Key32 k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(fill + i);
  return k;
}

// ADD_FAILURE records the error text but does not end the test, so a caller must check for nullptr
// before using the store.
std::shared_ptr<Keystore> Open(SecretServiceOptions options = {}) {
  auto store = OpenSecretService(options);
  if (!store.ok()) ADD_FAILURE() << store.error().Text();
  return store.ok() ? *store : nullptr;
}

TEST(SecretService, PutGetReplaceDelete) {
  ASSERT_TRUE(kOnPrivateBus);
  FakeSecretService fake({});
  auto store = Open();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Name(), "the system keyring");

  // An absent item is a successful answer with found unset, and deleting one succeeds too.
  auto missing = store->Get("vault");
  ASSERT_TRUE(missing.ok()) << missing.error().Text();
  EXPECT_FALSE(missing->found);
  EXPECT_TRUE(store->Delete("vault").ok());

  ASSERT_TRUE(store->Put("vault", Secret(1)).ok());
  ASSERT_TRUE(store->Put("vault", Secret(2)).ok());
  ASSERT_TRUE(store->Put("other", Secret(3)).ok());
  auto items = fake.Items();
  ASSERT_EQ(items.size(), 2u);  // the second Put of "vault" replaced the first
  auto got = store->Get("vault");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_TRUE(got->found);
  EXPECT_TRUE(got->secret == Secret(2));

  ASSERT_TRUE(store->Delete("vault").ok());
  EXPECT_FALSE(store->Get("vault")->found);
  EXPECT_TRUE(store->Get("other")->found);
}

TEST(SecretService, ItemsOutsideTheLoginCollectionOrOfAnotherSizeAreNotSecrets) {
  ASSERT_TRUE(kOnPrivateBus);
  FakeSecretService fake({});
  // The secret has the right size, so only the collection it lies in can keep it from being found.
  fake.Seed(kOther, "elsewhere", std::vector<uint8_t>(32, 7));
  fake.Seed(kLogin, "short", std::vector<uint8_t>(16, 7));
  auto store = Open();
  ASSERT_NE(store, nullptr);
  auto elsewhere = store->Get("elsewhere");
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_FALSE(elsewhere->found);
  auto short_item = store->Get("short");
  ASSERT_FALSE(short_item.ok());
  EXPECT_EQ(short_item.error().Text(), "atrest: the keyring item is 16 bytes, want 32");
}

TEST(SecretService, LockedOrPromptingServiceFailsAtOnceWithoutRunningAPrompt) {
  ASSERT_TRUE(kOnPrivateBus);
  struct Case {
    const char* name;
    FakeSecretService::Switches switches;
  };
  for (const Case& c : {Case{"locked", {.locked = true}}, Case{"prompt", {.wants_prompt = true}}}) {
    // Each round destroys its fake at the closing brace, which releases the bus name before the
    // next fake asks for it.
    FakeSecretService fake(c.switches);
    fake.Seed(kLogin, "vault", std::vector<uint8_t>(32, 7));
    auto store = Open();
    ASSERT_NE(store, nullptr) << c.name;
    auto put = store->Put("new", Secret(1));
    ASSERT_FALSE(put.ok()) << c.name;
    EXPECT_EQ(put.error(), ErrKeyringLocked) << c.name;
    auto del = store->Delete("vault");
    ASSERT_FALSE(del.ok()) << c.name;
    EXPECT_EQ(del.error(), ErrKeyringLocked) << c.name;
    // Only the seeded "vault" is left: "new" was not created and "vault" was not deleted.
    EXPECT_EQ(fake.Items().size(), 1u) << c.name;
    for (const std::string& call : fake.Calls()) EXPECT_NE(call, "Prompt") << c.name;
  }
  // Reading takes another way than changing: the fake still lists the item in SearchItems and then
  // fails GetSecret, and the service's own text must reach the caller.
  FakeSecretService locked({.locked = true});
  locked.Seed(kLogin, "vault", std::vector<uint8_t>(32, 7));
  auto get = Open()->Get("vault");
  ASSERT_FALSE(get.ok());
  EXPECT_NE(get.error().Text().find("the collection is locked"), std::string::npos)
      << get.error().Text();
}

TEST(SecretService, EveryCallHasADeadline) {
  ASSERT_TRUE(kOnPrivateBus);
  // Only GetSecret goes unanswered, so opening the store and searching still work and the deadline
  // is met in the last step of Get.
  FakeSecretService fake({.silent = true});
  fake.Seed(kLogin, "vault", std::vector<uint8_t>(32, 7));
  auto store = Open({.call_timeout_ms = 300});
  ASSERT_NE(store, nullptr);
  auto get = store->Get("vault");
  ASSERT_FALSE(get.ok());
  EXPECT_NE(get.error().Text().find("Timeout"), std::string::npos) << get.error().Text();
}

TEST(SecretService, NoOwnerIsNoKeystoreAndNoSessionIsAsked) {
  ASSERT_TRUE(kOnPrivateBus);
  // The fake is connected and serves its objects, but no connection owns the service's name.
  FakeSecretService fake({.own_name = false});
  auto store = Store();
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error(), ErrNoKeystore);  // the sentinel itself, not a failed session
  EXPECT_TRUE(fake.Calls().empty());
  // Presence turns a store that can't be opened into nullptr instead of an error.
  EXPECT_EQ(Presence(), nullptr);
}

TEST(SecretService, NoSessionBusWrapsNoKeystore) {
  // The threadsafe style runs the test program afresh for the child, so the child does not inherit
  // a session-bus connection that GLib already holds.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, so the changed address does not reach the other tests. Exit
  // code 0 means that the error wraps ErrNoKeystore and its text begins with the expected words.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavry-test-bus", 1);
        auto store = Store();
        bool ok = !store.ok() && base::Is(store.error(), ErrNoKeystore) &&
                  store.error().Text().rfind(
                      "atrest: no keystore on this platform: no session bus: ", 0) == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavry::atrest

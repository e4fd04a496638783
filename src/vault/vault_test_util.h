// A vault in a temporary folder for the tests of this package.
#ifndef TAVRY_VAULT_VAULT_TEST_UTIL_H_
#define TAVRY_VAULT_VAULT_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "vault/vault.h"

namespace tavry::vault {

// Gives each test a fresh folder with a vault opened on it, takes paths relative to that folder,
// and deletes the whole tree afterwards.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X's in place.
    char tmpl[] = "/tmp/vault_testXXXXXX";
    root_ = mkdtemp(tmpl);
    v_ = Vault::Open(root_).value();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Put(const std::string& rel, const std::string& text) {
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_TRUE(atomicfile::WriteFile(root_ + "/" + rel, text, 0644).ok()) << rel;
  }
  bool Exists(const std::string& rel) {
    // The link itself is examined, so a dangling symlink still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(root_ + "/" + rel));
  }

  std::string root_;
  std::shared_ptr<Vault> v_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_VAULT_TEST_UTIL_H_

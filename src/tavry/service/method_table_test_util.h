// The method table's tests: a vault over a real folder open in windows 1 and 2, and calls made
// through the bound table with JSON as the shell sends it.
#ifndef TAVRY_TAVRY_SERVICE_METHOD_TABLE_TEST_UTIL_H_
#define TAVRY_TAVRY_SERVICE_METHOD_TABLE_TEST_UTIL_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tavry/host/vault_host_test_util.h"
#include "tavry/service/method_table.h"

namespace tavry::testing {

class MethodTableTest : public HostTest {
 protected:
  // A vault with the notes open in window 1, its coordinator settled.
  void OpenWith(const std::vector<std::pair<std::string, std::string>>& notes) {
    std::string root = Folder("Notes", notes);
    if (notes.empty()) std::ofstream(fs::path(root) / "Start.md") << "start\n";
    auto chose = Svc().folders().ChoosePlainFilesForFolder(root);
    ASSERT_TRUE(chose.ok()) << chose.error().Text();
    auto made = Svc().folders().CreateVault({1}, root);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    RuntimePtr rt = Svc().Rt({1});
    ASSERT_NE(rt, nullptr);
    Svc().BindView(2, rt);
    auto got = Svc().CoordinatorWait({1}, std::chrono::seconds(30));
    ASSERT_NE(got.coord, nullptr) << got.reason;
    (void)got.coord->Settle();
    root_dir_ = root;
    BindMethodTable(b_, Svc());
  }

  // A folder of notes opened as a vault whose history cannot be opened (its keyring is
  // unreadable), so that the methods run without a coordinator.
  void OpenWithoutHistory(const std::vector<std::pair<std::string, std::string>>& notes) {
    std::string root = Folder("Loose", notes);
    fs::create_directories(fs::path(root) / ".tavry");
    std::ofstream(fs::path(root) / ".tavry" / "keyring.json") << "not a keyring";
    auto v = vault::Vault::Open(root, VaultOpening::VaultOptions(root));
    ASSERT_TRUE(v.ok()) << v.error().Text();
    auto hold = VaultOpening::ClaimVault(root);
    ASSERT_TRUE(hold.ok()) << hold.error().Text();
    RuntimePtr rt = Svc().OpenAt({1}, *v, std::move(*hold));
    rt->CoordReady().Wait();
    ASSERT_EQ(rt->Coordinator(), nullptr);
    root_dir_ = root;
    BindMethodTable(b_, Svc());
  }

  base::Result<appshell::Json> Call(const std::string& name, appshell::Json args,
                                    appshell::ViewId view = 1) {
    if (const appshell::TextMethod* t = b_.FindText(name)) {
      TAVRY_ASSIGN_OR_RETURN(std::string text, (*t)(appshell::CallContext{view}, args));
      return appshell::Json::parse(text);
    }
    const appshell::Method* m = b_.Find(name);
    EXPECT_NE(m, nullptr) << name;
    if (m == nullptr) return base::Error::New("no method " + name);
    return (*m)(appshell::CallContext{view}, args);
  }
  appshell::Json Ok(const std::string& name, appshell::Json args, appshell::ViewId view = 1) {
    auto r = Call(name, std::move(args), view);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error().Text();
    return r.ok() ? *r : appshell::Json();
  }
  std::string FileText(const std::string& rel) {
    std::ifstream in(fs::path(root_dir_) / rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  appshell::Bindings b_;
  std::string root_dir_;
};

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_SERVICE_METHOD_TABLE_TEST_UTIL_H_

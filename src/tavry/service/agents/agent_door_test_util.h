// The agent door's tests in the running service: a vault with folders Work, Ref and Private
// open in window 1, the door in the test's settings folder with its socket in the test's runtime
// folder, connections added to its store, and tool calls as a connection makes them.
#ifndef TAVRY_TAVRY_SERVICE_AGENTS_AGENT_DOOR_TEST_UTIL_H_
#define TAVRY_TAVRY_SERVICE_AGENTS_AGENT_DOOR_TEST_UTIL_H_

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agentdoor/server.h"
#include "tavry/service/agents/agent_door.h"
#include "tavry/service/agents/vault_folders_of.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry::testing {

// The coordinator's roles, with the person's own role set by the test at some folders.
class SetRoles final : public app::Rights {
 public:
  explicit SetRoles(reconcile::Coordinator& c) : inner_(c) {}
  void Set(std::string folder, std::string role) { roles_[std::move(folder)] = std::move(role); }

  std::vector<app::FolderID> FolderIDsAt(std::string_view f) const override {
    return inner_.FolderIDsAt(f);
  }
  std::vector<app::FolderID> FolderIDsOfHandle(std::string_view h) const override {
    return inner_.FolderIDsOfHandle(h);
  }
  std::vector<app::FolderID> FolderIDsOfPath(std::string_view p) const override {
    return inner_.FolderIDsOfPath(p);
  }
  std::string RoleAt(std::string_view f) const override {
    auto it = roles_.find(std::string(f));
    return it == roles_.end() ? inner_.RoleAt(f) : it->second;
  }
  std::pair<std::string, bool> RoleOfHandle(std::string_view h) const override {
    return inner_.RoleOfHandle(h);
  }
  std::string RoleOfPath(std::string_view p) const override { return RoleAt(app::ParentFolder(p)); }

 private:
  app::CoordinatorRights inner_;
  std::map<std::string, std::string> roles_;
};

class AgentDoorTest : public MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    // A short folder of its own: a socket's path has room for 107 bytes only.
    char run[] = "/tmp/tvy-XXXXXX";
    ASSERT_NE(::mkdtemp(run), nullptr);
    run_ = run;
    setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    unsetenv("TAVRY_CONFIG_DIR");
    OpenWith({{"Work/Plan.md", "# Plan\n\nship it\n"},
              {"Ref/Guide.md", "# Guide\n\nread me\n"},
              {"Private/x.md", "secret\n"}});
    auto door = AgentDoorsOf(Svc()).Door();
    ASSERT_TRUE(door.ok()) << door.error().Text();
    door_ = *door;
  }
  void TearDown() override {
    if (door_ != nullptr) door_->SetRightsForTesting(nullptr);
    MethodTableTest::TearDown();
    fs::remove_all(run_);
  }

  reconcile::Coordinator& C() { return *Svc().Rt({1})->Coordinator(); }
  std::string VaultKey() { return AgentVaultKey(C()); }
  std::string SocketFile() { return run_ + "/tavry/agents.sock"; }
  // The folder id of a vault path ("" for the top).
  std::string FolderID(const std::string& path) {
    for (const AgentFolder& f : FoldersOf(*Svc().Rt({1}), nullptr)) {
      if (f.path == path) return f.id;
    }
    ADD_FAILURE() << "no folder " << path;
    return "";
  }

  // A connection of this vault with roles by folder path, stored directly.
  agentdoor::Added Connect(const std::vector<std::pair<std::string, std::string>>& roles,
                           std::string name = "Agent", bool trash = false) {
    agentdoor::Connection c;
    c.name = std::move(name);
    c.client = "test";
    c.vault = VaultKey();
    c.vault_name = "Notes";
    c.trash = trash;
    for (const auto& [path, role] : roles) c.folders[path.empty() ? "" : FolderID(path)] = role;
    auto added = door_->store().Add(std::move(c));
    EXPECT_TRUE(added.ok()) << added.error().Text();
    return added.ok() ? *added : agentdoor::Added{};
  }
  // A tool call as the connection of `token` makes it, in run `label`.
  agentdoor::Answer As(const std::string& token, const std::string& tool, agentdoor::Args args,
                       const std::string& label = "") {
    agentdoor::Resolved who = door_->store().Resolve(token);
    return door_->server().Invoke("mcp", label, tool, std::move(args),
                                  {std::move(who.connection), std::move(who.error)});
  }
  std::string Version(const std::string& token, const std::string& note) {
    auto read = As(token, "read_note", {{"note", note}});
    EXPECT_TRUE(read.ok()) << read.error().Text();
    return read.ok() ? (*read)["version"].get<std::string>() : "";
  }
  std::string ErrorOf(const std::string& name, appshell::Json args) {
    auto r = Call(name, std::move(args));
    return r.ok() ? "" : r.error().Text();
  }

  std::string run_;
  AgentDoor* door_ = nullptr;
};

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_SERVICE_AGENTS_AGENT_DOOR_TEST_UTIL_H_

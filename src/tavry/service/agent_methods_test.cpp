/*
 * Drives the agent methods by name, as the page would, and checks the answers against the door's
 * store, the socket file on disk and the recorded events. The fixture supplies the door, the vault
 * and the event log; Connect puts a connection straight into place, while the pairing test runs an
 * agent on a second thread. Many checks depend on the order of calls, since the event counts add
 * up over a test unless they are cleared.
 */
#include <thread>

#include "agentdoor/errors.h"
#include "tavry/service/agents/agent_door_test_util.h"

namespace tavry::testing {
namespace {

using appshell::Json;

class AgentMethods : public AgentDoorTest {};

TEST_F(AgentMethods, TheSocketIsOpenOnlyWhileAPairingOrALiveConnectionNeedsIt) {
  Json info = Ok("AgentDoor", Json::array());
  EXPECT_TRUE(info["here"]);
  EXPECT_EQ(info["socket"], SocketFile());
  EXPECT_FALSE(info["open"]);
  EXPECT_FALSE(info["pairing"]);
  // Settling with no pairing and no connection must not create the socket.
  door_->Settle();
  EXPECT_FALSE(fs::exists(SocketFile()));

  Ok("StartAgentPairing", Json::array());
  info = Ok("AgentDoor", Json::array());
  EXPECT_TRUE(info["open"]);
  EXPECT_TRUE(info["pairing"]);
  EXPECT_TRUE(fs::exists(SocketFile()));
  Ok("StopAgentPairing", Json::array());
  // Stopping the pairing takes the socket file away at once, without a further Settle from the
  // test.
  EXPECT_FALSE(Ok("AgentDoor", Json::array())["open"]);
  EXPECT_FALSE(fs::exists(SocketFile()));

  // A live connection keeps it open; paused, nothing needs it.
  agentdoor::Added a = Connect({{"Work", "writer"}});
  door_->Settle();
  EXPECT_TRUE(fs::exists(SocketFile()));
  Ok("PauseAgent", Json::array({a.connection.id, true}));
  EXPECT_FALSE(fs::exists(SocketFile()));
  Ok("PauseAgent", Json::array({a.connection.id, false}));
  EXPECT_TRUE(fs::exists(SocketFile()));
  Ok("RemoveAgent", Json::array({a.connection.id}));
  EXPECT_FALSE(fs::exists(SocketFile()));
  // The pause, the resume and the removal each tell the windows once. Starting and stopping the
  // pairing add nothing to this count.
  EXPECT_EQ(events_.Count("agents:changed"), 3);
}

TEST_F(AgentMethods, APairingWhoseSocketCannotOpenStaysOpenForTheNextTry) {
  // A link in the socket's place is never listened behind.
  fs::create_directories(fs::path(run_) / "elsewhere");
  // The link stands where the socket's folder belongs, so opening must fail even though the link
  // leads to a real directory.
  fs::create_directory_symlink(fs::path(run_) / "elsewhere", fs::path(run_) / "tavry");
  EXPECT_EQ(ErrorOf("StartAgentPairing", Json::array()), "the agent socket could not be opened");
  Json info = Ok("AgentDoor", Json::array());
  EXPECT_TRUE(info["pairing"]);
  EXPECT_FALSE(info["open"]);
  fs::remove(fs::path(run_) / "tavry");
  // Start is not called again: the pairing has stayed open, so with the link gone Settle alone is
  // enough to open the socket.
  door_->Settle();
  EXPECT_TRUE(Ok("AgentDoor", Json::array())["open"]);
}

TEST_F(AgentMethods, AGrantNeverGoesBeyondWhatThePersonHas) {
  // The person is held to commenter on Ref only. Work keeps a role that allows writer, which is
  // why one grant below can join Ref as commenter and Work as writer.
  SetRoles roles(C());
  roles.Set("Ref", "commenter");
  door_->SetRightsForTesting(&roles);
  agentdoor::Added a = Connect({{"Work", "reader"}});
  // Well formed as an id but no folder of this vault, so it reaches the check for unknown folders.
  const std::string other = "0123456789abcdef0123456789abcdef";
  struct Case {
    Json grant;
    std::string error;
  } cases[] = {
      {{{FolderID("Work"), "owner"}}, "an agent reads, suggests or writes; nothing more"},
      {{{FolderID("Work"), "admin"}}, "an agent reads, suggests or writes; nothing more"},
      {{{other, "reader"}}, "a folder in the grant is not in this vault"},
      {{{FolderID("Ref"), "writer"}}, "an agent cannot be given more than you have"},
      {{{FolderID("Ref"), "commenter"}, {FolderID("Work"), "writer"}}, ""},
      {{{"", ""}}, ""},
      {Json::object(), ""},
  };
  for (const Case& c : cases) {
    // The cases share one connection, so the stored role is read anew before each one. A refused
    // grant must leave it as it was.
    const std::string before = door_->store().Get(a.connection.id)->folders.begin()->second;
    EXPECT_EQ(ErrorOf("SetAgentGrant", Json::array({a.connection.id, c.grant})), c.error)
        << c.grant;
    if (!c.error.empty()) {
      EXPECT_EQ(door_->store().Get(a.connection.id)->folders.begin()->second, before);
    }
  }
  // The last case granted {}, so the connection is still listed but has no folders.
  Json shown = Ok("AgentConnections", Json::array())[0];
  EXPECT_EQ(shown["folders"], Json::array()) << shown;

  // The person's own roles, as the page offers them.
  Json folders = Ok("AgentFolders", Json::array({""}));
  ASSERT_GE(folders.size(), 4u) << folders;
  // The root comes first, with an empty id and path.
  EXPECT_EQ(folders[0], (Json{{"id", ""}, {"path", ""}, {"own", "owner"}}));
  bool ref = false;
  for (const Json& f : folders) ref |= f["path"] == "Ref" && f["own"] == "commenter";
  EXPECT_TRUE(ref) << folders;
  // The connection belongs to the vault this window shows, so asking by its id gives the same list
  // as asking with "".
  EXPECT_EQ(Ok("AgentFolders", Json::array({a.connection.id})), folders);
  EXPECT_EQ(ErrorOf("AgentFolders", Json::array({"ffffffffffffffff"})),
            "agentdoor: no such connection");
}

TEST_F(AgentMethods, TheViewShowsDefaultsAndEachChangeTellsTheWindows) {
  agentdoor::Added a = Connect({{"Work", "writer"}, {"Ref", "reader"}});
  const std::string id = a.connection.id;
  Json v = Ok("AgentConnections", Json::array())[0];
  // Nothing was set for these holds; 25 and 5 are what the view shows for a stored 0.
  EXPECT_EQ(v["holdChanged"], 25);
  EXPECT_EQ(v["holdTrashed"], 5);
  EXPECT_TRUE(v["vaultOpen"]);
  EXPECT_EQ(v["vaultName"], "Notes");
  ASSERT_EQ(v["folders"].size(), 2u);
  // Ref is listed before Work although it was granted second, so the order is not that of the
  // grant.
  EXPECT_EQ(v["folders"][0]["path"], "Ref");
  EXPECT_EQ(v["folders"][1],
            (Json{{"id", FolderID("Work")}, {"path", "Work"}, {"role", "writer"}}));

  EXPECT_EQ(Ok("SetAgentOptions", Json::array({id, true, 3, 2}))["holdChanged"], 3);
  // -1 is stored as 0, as the check on the store below shows, and the view turns that into the
  // defaults again.
  v = Ok("SetAgentOptions", Json::array({id, true, -1, -1}));
  EXPECT_EQ(v["holdChanged"], 25);
  EXPECT_EQ(v["holdTrashed"], 5);
  EXPECT_TRUE(v["trash"]);
  EXPECT_EQ(door_->store().Get(id)->hold_changed, 0);
  // -5 is stored as -1, for never, and the page is shown 0.
  EXPECT_EQ(Ok("SetAgentExpiry", Json::array({id, -5}))["expires"], 0);
  // This value does not fit in 32 bits, so it also checks that the expiry stays 64 bits wide from
  // the argument to the view.
  EXPECT_EQ(Ok("SetAgentExpiry", Json::array({id, 4102444800000}))["expires"], 4102444800000);
  EXPECT_EQ(Ok("RenameAgent", Json::array({id, "  Helper "}))["name"], "Helper");
  EXPECT_EQ(ErrorOf("RenameAgent", Json::array({id, "  "})), "a connection needs a name");
  EXPECT_EQ(ErrorOf("PauseAgent", Json::array({"0000000000000000", true})),
            "agentdoor: no such connection");
  // Two changes of options, two of expiry and one rename make five. The blank rename and the pause
  // of an unknown id were refused and told nobody.
  EXPECT_EQ(events_.Count("agents:changed"), 5);
}

TEST_F(AgentMethods, AConnectionOfAClosedVaultIsListedButNotRegranted) {
  agentdoor::Connection c;
  c.name = "Old";
  // A key that no open vault has, so the connection can be listed but its vault cannot be found.
  c.vault = "ffffffffffffffffffffffffffffffff";
  c.vault_name = "Gone";
  c.folders = {{"00112233445566778899aabbccddeeff", "reader"}};
  auto added = door_->store().Add(c);
  ASSERT_TRUE(added.ok());
  Json v = Ok("AgentConnections", Json::array())[0];
  EXPECT_FALSE(v["vaultOpen"]);
  EXPECT_EQ(v["vaultName"], "Gone");
  // With the vault closed its folder id cannot be turned into a path, so the path is empty.
  EXPECT_EQ(v["folders"][0]["path"], "");
  // Even an empty grant is refused, because the vault is looked for before the grant is checked.
  EXPECT_EQ(ErrorOf("SetAgentGrant", Json::array({added->connection.id, Json::object()})),
            "open the vault to change what this agent may read");
  EXPECT_EQ(ErrorOf("AgentFolders", Json::array({added->connection.id})),
            "open this agent's vault to change what it may read");
  // A name does not depend on the vault, so it can be changed while the vault is closed.
  EXPECT_EQ(Ok("RenameAgent", Json::array({added->connection.id, "Older"}))["name"], "Older");
}

TEST_F(AgentMethods, ApprovingThePendingAgentStoresItsGrantAndHandsItTheToken) {
  Ok("StartAgentPairing", Json::array());
  agentdoor::Outcome got;
  // Ask waits for the person's answer, so it needs a thread of its own. `got` is declared before
  // the thread and so outlives it: the jthread joins in its destructor if an assertion leaves the
  // test early.
  std::jthread agent([&] {
    got = door_->pairing().Ask(base::Context(), "0421", "Claude", "claude-code", "coding");
  });
  // The request may not have arrived when the thread starts; the event says that it is now
  // pending.
  ASSERT_TRUE(events_.WaitFor("agents:pair"));
  Json pending = Ok("PendingAgentPairing", Json::array());
  EXPECT_EQ(pending["code"], "0421");
  EXPECT_EQ(pending["client"], "claude-code");
  // A wrong code must not end the request, since the approval below still succeeds with the right
  // one.
  EXPECT_EQ(ErrorOf("ApproveAgentPairing",
                    Json::array({"9999", "", Json{{FolderID("Work"), "writer"}}, 0, false, 0})),
            "agentdoor: the code does not match");
  // The blank name gives way to the agent's own, expiry 0 means never, and the hold of -3 is
  // stored as 0 and shown as 25.
  Json v = Ok("ApproveAgentPairing",
              Json::array({"0421", " ", Json{{FolderID("Work"), "writer"}}, 0, true, -3}));
  // The thread writes `got`, so it may be read only after the join.
  agent.join();
  ASSERT_FALSE(got.error) << got.error->Text();
  EXPECT_FALSE(got.token.empty());
  EXPECT_EQ(v["name"], "Claude");
  EXPECT_EQ(v["client"], "claude-code");
  EXPECT_EQ(v["vault"], VaultKey());
  EXPECT_EQ(v["expires"], 0);
  EXPECT_EQ(v["holdChanged"], 25);
  EXPECT_EQ(Ok("PendingAgentPairing", Json::array()), Json());
  // The request's end was told to the windows with null.
  EXPECT_EQ(events_.Count("agents:changed"), 1);
  bool ended = false;
  for (const auto& e : events_.All()) {
    ended |= e.name == "agents:pair" && e.args == Json::array({nullptr});
  }
  EXPECT_TRUE(ended);

  // Denying with nothing pending does nothing visible.
  events_.Clear();
  Ok("DenyAgentPairing", Json::array());
  for (const auto& e : events_.All()) EXPECT_FALSE(e.name.starts_with("agents:")) << e.name;
}

TEST_F(AgentMethods, OverlappingCallsOfOneConnectionAreOneActivity) {
  agentdoor::Added a = Connect({{"Work", "writer"}});
  // Calls the server's callback directly, so the overlap is exact and needs no socket or threads.
  const auto& on_call = door_->server().parts().on_call;
  on_call(a.connection, true);
  on_call(a.connection, true);
  on_call(a.connection, false);
  on_call(a.connection, false);
  on_call(a.connection, false);  // an end without a start
  std::vector<Json> active;
  for (const auto& e : events_.All()) {
    if (e.name == "agents:active") active.push_back(e.args[0]);
  }
  // Five calls give three events: one busy for the two overlapping starts, then two not busy. The
  // end without a start must not leave the connection shown as busy.
  ASSERT_EQ(active.size(), 3u);
  EXPECT_EQ(active[0], (Json{{"id", a.connection.id}, {"name", "Agent"}, {"busy", true}}));
  EXPECT_EQ(active[1]["busy"], false);
  EXPECT_EQ(active[2]["busy"], false);
}

}  // namespace
}  // namespace tavry::testing

// The page's agent management: where the door is, the connections with their grants, the pairing
// and the changes a person makes to a connection. An agent is never granted more than the person
// holds; every change tells the windows with "agents:changed".

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "base/path.h"
#include "base/trim_space.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/service/agents/agent_door.h"
#include "tavry/service/agents/agent_view.h"
#include "tavry/service/agents/vault_folders_of.h"
#include "tavry/service/method_table.h"

namespace tavry {

namespace {

using agentdoor::Connection;
using appshell::Json;

base::Error Localised(std::string_view text) { return base::Error::New(i18n::Tr(text)); }

// The tavry command beside this program (the one agents run), else this program; "" unknown.
std::string CommandPath() {
  // The non-throwing overloads are used throughout. An unreadable link gives "", and a failed
  // exists() counts as no such file, so the path of this program is returned instead.
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  std::filesystem::path beside = self.parent_path() / "tavry";
  return std::filesystem::exists(beside, ec) ? beside.string() : self.string();
}

// A missing or null argument is an empty grant, not an error, so a caller that leaves it out asks
// for no folders. Only the shape is checked here, folder id to role text; whether a role or folder
// is allowed is left to CheckGrant. The index counts from 0 but the message from 1: a bad value at
// i = 2 is reported as "argument 3".
base::Result<Roles> GrantArg(const Json& args, size_t i) {
  Roles out;
  if (!args.is_array() || i >= args.size() || args[i].is_null()) return out;
  if (!args[i].is_object()) {
    return base::Error::New(fmt::format("argument {} is not a grant", i + 1));
  }
  for (const auto& [id, role] : args[i].items()) {
    if (!role.is_string()) {
      return base::Error::New(fmt::format("argument {} is not a grant", i + 1));
    }
    out.emplace(id, role.get<std::string>());
  }
  return out;
}

base::Result<Json> Viewed(const MethodCall& m, const Connection& c) {
  return PageJson(ViewConnection(m.svc, c));
}

// The end of every change to a stored connection.
base::Result<Json> Changed(const MethodCall& m, AgentDoor& door,
                           const base::Result<Connection>& updated) {
  // A failed update leaves before Settle and the broadcast, so a refused change neither touches
  // the socket nor makes the windows reload. Settle comes before the broadcast so that a window
  // asking again on the event finds the socket already in its new state.
  if (!updated.ok()) return updated.error();
  door.Settle();
  m.svc.Broadcast("agents:changed");
  return Viewed(m, *updated);
}

// The vault, open with its coordinator ready.
base::Result<RuntimePtr> Ready(RuntimePtr rt) {
  // The null test has to stay first, as the other two look into the runtime. Callers may rely on a
  // non-null coordinator in what is returned.
  if (rt == nullptr || rt->IsClosing() || rt->Coordinator() == nullptr) {
    return Localised("open a vault to connect an agent to it");
  }
  return rt;
}

// A missing door is an answer and not an error: the page gets the info with its defaults, and
// `here` is set only when there is a door. A socket path that cannot be worked out leaves just
// that field at its default.
base::Result<Json> AgentDoorMethod(const MethodCall& m) {
  AgentDoorInfo info;
  auto door = AgentDoorsOf(m.svc).Door();
  if (door.ok()) {
    info.here = true;
    info.command = CommandPath();
    auto socket = AgentDoor::SocketPath();
    if (socket.ok()) info.socket = *socket;
    info.open = (*door)->IsOpen();
    info.pairing = (*door)->pairing().IsOpen();
  }
  return PageJson(info);
}

// Written as text: the list is the panel's every refresh.
base::Result<std::string> AgentConnections(const MethodCall& m) {
  // Without a door the answer is an empty list, so the panel can still be drawn.
  std::vector<AgentConnection> out;
  auto door = AgentDoorsOf(m.svc).Door();
  if (door.ok()) out = ViewConnections(m.svc, (*door)->store().List());
  base::JsonWriter w;
  w.Value(out);
  return w.Finish();
}

// Lists the folders a grant can be made from. With no id, null or "", it uses the vault of the
// calling window, as for a new pairing. With a connection's id it uses that connection's own
// vault, which need not be the one this window shows.
base::Result<Json> AgentFolders(const MethodCall& m) {
  std::string id;
  if (m.args.is_array() && !m.args.empty() && !m.args[0].is_null()) {
    TAVRY_ASSIGN_OR_RETURN(id, TextArg(m.args, 0));
  }
  // The door's result is kept rather than returned on failure, because only the lookup by id needs
  // the door. Without an id the folders are listed even then, with a null rights pointer.
  auto door = AgentDoorsOf(m.svc).Door();
  RuntimePtr rt = m.svc.Rt(m.call);
  if (!id.empty()) {
    if (!door.ok()) return door.error();
    TAVRY_ASSIGN_OR_RETURN(Connection c, (*door)->store().Get(id));
    rt = RuntimeForVault(m.svc, c.vault);
    if (rt == nullptr) return Localised("open this agent's vault to change what it may read");
  }
  TAVRY_ASSIGN_OR_RETURN(rt, Ready(std::move(rt)));
  return PageJson(FoldersOf(*rt, door.ok() ? (*door)->rights() : nullptr));
}

base::Result<Json> StartAgentPairing(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  // The pairing is opened first because Settle decides from it whether the socket is needed. In
  // the other order Settle would find no reason to open one.
  door->pairing().Open();
  door->Settle();
  // The pairing is left open on this failure, so a later Settle can still open the socket without
  // a new start.
  if (!door->IsOpen()) return Localised("the agent socket could not be opened");
  return Json();
}

base::Result<Json> StopAgentPairing(const MethodCall& m) {
  auto door = AgentDoorsOf(m.svc).Door();
  // With no door there is no pairing to stop, so this succeeds.
  if (!door.ok()) return Json();
  (*door)->pairing().Close();
  (*door)->Settle();
  return Json();
}

base::Result<Json> PendingAgentPairing(const MethodCall& m) {
  auto door = AgentDoorsOf(m.svc).Door();
  if (!door.ok()) return Json();
  return AgentRequestJson((*door)->pairing().Pending());
}

// Arguments are code, name, grant, expiry, trash and the hold on changes. They are all read, and
// the grant checked, before Approve is called, so a bad argument does not use up the waiting
// request.
base::Result<Json> ApproveAgentPairing(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  TAVRY_ASSIGN_OR_RETURN(std::string code, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(Roles asked, GrantArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(int64_t expires, IntArg(m.args, 3, 0));
  bool trash = false;
  if (m.args.size() > 4 && !m.args[4].is_null()) {
    TAVRY_ASSIGN_OR_RETURN(trash, BoolArg(m.args, 4));
  }
  TAVRY_ASSIGN_OR_RETURN(int64_t hold_changed, IntArg(m.args, 5, 0));
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, Ready(m.svc.Rt(m.call)));
  // The grant is checked against the vault of the calling window, the same vault the connection is
  // bound to below.
  TAVRY_ASSIGN_OR_RETURN(Roles roles, CheckGrant(*rt, asked, door->rights()));
  name = std::string(base::TrimSpace(name));
  // A blank name falls back to the one the agent gave: " " trims to "" and the pending request's
  // name is taken.
  if (name.empty()) {
    if (auto pending = door->pairing().Pending()) name = pending->name;
  }
  Connection c;
  c.name = std::move(name);
  c.vault = AgentVaultKey(*rt->Coordinator());
  c.vault_name = base::BasePath(rt->root);
  c.folders = std::move(roles);
  // The page sends 0 for no expiry and the store wants a negative number, so 0 and below become
  // -1.
  c.expires = expires <= 0 ? -1 : expires;
  c.trash = trash;
  // A negative hold is stored as 0, which the view shows as the default.
  c.hold_changed = std::max<int64_t>(hold_changed, 0);
  TAVRY_ASSIGN_OR_RETURN(Connection stored, door->pairing().Approve(code, std::move(c)));
  // Approving ends the pairing and adds a connection, both of which bear on whether the socket is
  // needed.
  door->Settle();
  m.svc.Broadcast("agents:changed");
  return Viewed(m, stored);
}

base::Result<Json> DenyAgentPairing(const MethodCall& m) {
  auto door = AgentDoorsOf(m.svc).Door();
  if (door.ok()) (*door)->pairing().Deny();
  return Json();
}

// Replaces the whole folder map, so folders left out of the new grant are lost to the agent and {}
// takes them all away. The connection is read first to learn its vault, since the grant must be
// checked there and not in the window's vault.
base::Result<Json> SetAgentGrant(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(Roles asked, GrantArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(Connection c, door->store().Get(id));
  RuntimePtr rt = RuntimeForVault(m.svc, c.vault);
  if (rt == nullptr) return Localised("open the vault to change what this agent may read");
  TAVRY_ASSIGN_OR_RETURN(Roles roles, CheckGrant(*rt, asked, door->rights()));
  return Changed(m, *door,
                 door->store().Update(id, [&](Connection& stored) { stored.folders = roles; }));
}

base::Result<Json> RenameAgent(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 1));
  name = std::string(base::TrimSpace(name));
  // Unlike approval there is no pending request to take a name from, so a blank one is refused.
  if (name.empty()) return Localised("a connection needs a name");
  return Changed(m, *door, door->store().Update(id, [&](Connection& c) { c.name = name; }));
}

// Pausing can close the socket and resuming can open it again, through the Settle in Changed.
base::Result<Json> PauseAgent(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(bool paused, BoolArg(m.args, 1));
  return Changed(m, *door, door->store().Update(id, [&](Connection& c) { c.paused = paused; }));
}

base::Result<Json> SetAgentExpiry(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t expires, IntArg(m.args, 1, 0));
  // The store reads a negative expiry as never.
  return Changed(m, *door, door->store().SetExpiry(id, expires <= 0 ? -1 : expires));
}

// Writes all three options at once, so the page must send the current value of those it does not
// mean to change. Holds below 0 are stored as 0.
base::Result<Json> SetAgentOptions(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(bool trash, BoolArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(int64_t changed, IntArg(m.args, 2, 0));
  TAVRY_ASSIGN_OR_RETURN(int64_t trashed, IntArg(m.args, 3, 0));
  return Changed(m, *door, door->store().Update(id, [&](Connection& c) {
    c.trash = trash;
    c.hold_changed = std::max<int64_t>(changed, 0);
    c.hold_trashed = std::max<int64_t>(trashed, 0);
  }));
}

base::Result<Json> RemoveAgent(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(AgentDoor * door, AgentDoorsOf(m.svc).Door());
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  // The store goes first: if it refuses the id, the run log is kept and no window is told. This
  // does not end in Changed because no connection is left to show, so it settles and broadcasts
  // itself.
  TAVRY_RETURN_IF_ERROR(door->store().Remove(id));
  door->run_log().Forget(id);
  door->Settle();
  m.svc.Broadcast("agents:changed");
  return Json();
}

// AgentConnections has a null handler and sits in the last slot because it returns finished text
// instead of a Json value.
constexpr MethodEntry kAgentMethods[] = {
    {"AgentDoor", AgentDoorMethod, {}},
    {"AgentConnections", nullptr, {}, AgentConnections},
    {"AgentFolders", AgentFolders, {}},
    {"StartAgentPairing", StartAgentPairing, {}},
    {"StopAgentPairing", StopAgentPairing, {}},
    {"PendingAgentPairing", PendingAgentPairing, {}},
    {"ApproveAgentPairing", ApproveAgentPairing, {}},
    {"DenyAgentPairing", DenyAgentPairing, {}},
    {"SetAgentGrant", SetAgentGrant, {}},
    {"RenameAgent", RenameAgent, {}},
    {"PauseAgent", PauseAgent, {}},
    {"SetAgentExpiry", SetAgentExpiry, {}},
    {"SetAgentOptions", SetAgentOptions, {}},
    {"RemoveAgent", RemoveAgent, {}},
};

}  // namespace

// The span points into a constant array of static lifetime, so it stays valid for the whole
// program.
std::span<const MethodEntry> AgentMethods() { return kAgentMethods; }

}  // namespace tavry

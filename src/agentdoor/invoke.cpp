// The one road of every tool call: permission, vault, hold rule, run record and audit entry.
#include <algorithm>

#include "agentdoor/args.h"
#include "agentdoor/held_write.h"
#include "agentdoor/server.h"
#include "base/log.h"
#include "base/quote.h"

namespace tavry::agentdoor {
namespace {

// Runs `f` when it leaves its scope: the audit entry and the busy call go out on every return.
template <typename F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

// Door names other than "cli" and "http" are all recorded as "mcp", so a new door needs its own
// case here to be told apart.
std::string CallerKind(std::string_view door) {
  if (door == "cli" || door == "http") return std::string(door);
  return "mcp";
}

}  // namespace

Answer Server::Invoke(std::string_view door, std::string_view label, std::string_view name,
                      Args args, const AuthedConn& who) {
  const Tool* tool = FindTool(name);
  // Returns before the audit guard below exists, so a name that matches no tool leaves no audit
  // entry.
  if (tool == nullptr) return base::Error::New("no tool " + base::Quote(name));
  const Connection& c = who.conn;
  std::string run = p_.runs->Of(c.id, label);

  AuditEntry entry;
  entry.conn = c.id;
  entry.client = c.name;
  entry.run = run;
  entry.door = std::string(door);
  entry.tool = tool->name;
  // Holds `entry` by reference and writes it as it stands at return, so each path below has to set
  // `result` before it leaves.
  OnExit audit([&] {
    if (p_.audit != nullptr) (void)p_.audit->Write(entry);
  });

  if (who.closed) {
    entry.result = "closed";
    return base::Error::New(ClosedText(*who.closed));
  }
  std::vector<const Tool*> allowed = ToolsOf(c);
  // Tools are compared by address: FindTool and ToolsOf must point at the same Tool objects, or
  // every call would be refused.
  if (std::find(allowed.begin(), allowed.end(), tool) == allowed.end()) {
    entry.result = "not-permitted";
    return base::Error::New("this connection may not use " + tool->name);
  }
  auto app = p_.backend->App(c.vault);
  if (!app.ok()) {
    entry.result = "vault-closed";
    return app.error();
  }
  if (p_.on_call) p_.on_call(c, true);
  // Declared after `audit`, so it is destroyed first: the idle call goes out before the audit
  // entry is written. Refusals above this point make neither a busy nor an idle call.
  OnExit idle([&] {
    if (p_.on_call) p_.on_call(c, false);
  });
  p_.store->Touch(c.id);

  app::Caller caller;
  caller.kind = CallerKind(door);
  caller.client = c.name;
  caller.run = run;
  caller.grant = c.Grant();
  if (!args.is_object()) args = Args::object();
  ToolResult out;
  Answer ran = RunTool(*tool, Call{**app, caller}, args, c, run, label, out);
  if (!ran.ok()) {
    // Only an expired grant has its text replaced; not-found and other errors go back just as the
    // tool gave them.
    if (base::Is(ran.error(), ErrNotFound)) {
      entry.result = "not-found";
    } else if (base::Is(ran.error(), app::ErrGrantExpired)) {
      entry.result = "expired";
      return base::Error::New(ClosedText(app::ErrGrantExpired));
    } else {
      entry.result = "error";
    }
    return ran;
  }
  entry.result = "ok";
  for (const std::string& n : out.notes) {
    if (!n.empty()) entry.notes.push_back(n);
  }
  entry.chars = out.chars;
  entry.threads = out.threads;
  return ran;
}

// Runs the tool, or HeldWrite in its place, and records what was written. Calls that don't need
// "writer", or a door with no run log, skip both the lock and the hold rule.
Answer Server::RunTool(const Tool& tool, const Call& call, const Args& args, const Connection& c,
                       std::string_view run, std::string_view label, ToolResult& out) {
  auto keep = [&](bool held) {
    if (p_.run_log == nullptr || out.written.empty()) return;
    auto kept = p_.run_log->Record(c.id, c.name, run, label, out.written, held);
    // The tool has already done its work here, so a failed record is logged and the call still
    // succeeds.
    if (!kept.ok()) base::Logf("[agents] keeping the run: {}", kept.error().Text());
  };
  if (p_.run_log == nullptr || tool.need != "writer") {
    auto done = tool.run(call, args, out);
    if (!done.ok()) return done.error();
    keep(false);
    // Only `data` is moved out; Invoke still reads the notes, chars and threads from `out`.
    return std::move(out.data);
  }
  // Held from the look at the connection's recent writes to their record, so that the next
  // writer of this connection is judged on what this one changed.
  std::shared_ptr<base::Mutex> writer = WriterLock(c.id);
  // `writer` is declared before the lock, so the mutex outlives the unlocking.
  base::MutexLock lock(*writer);
  Recent recent = p_.run_log->RecentOf(c.id);
  bool held = HoldsNext(recent, c);
  auto done =
      held ? HeldWrite(tool.name, call, args, run, recent.changed, out) : tool.run(call, args, out);
  if (!done.ok()) return done.error();
  keep(held);
  return std::move(out.data);
}

}  // namespace tavry::agentdoor

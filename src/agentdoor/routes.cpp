/*
 * Answers each HTTP request in a fixed order: the guard on headers, the path, the method, the
 * bearer token, then the handler for the path. Pairing leaves that order before the token check,
 * because it is the step that hands a token out. The GET read routes and POST /v1/tools/ both end
 * in V1, which calls Server::Invoke and turns its error into a status. The connection found by
 * Authed lives in Route for the length of the request and goes down by reference. The only static
 * data here is the constant route table.
 */
#include "agentdoor/routes.h"

#include <array>
#include <utility>

#include "agentdoor/args.h"
#include "agentdoor/errors.h"
#include "agentdoor/mcp.h"
#include "agentdoor/schema_check.h"
#include "agentdoor/tool_runners.h"
#include "agentdoor/wire.h"
#include "base/trim_space.h"

namespace tavry::agentdoor {
namespace {

using httpserve::HttpRequest;
using httpserve::HttpResponse;

// Ends in a slash, so cutting its length off a path leaves exactly the tool name.
constexpr std::string_view kToolsPrefix = "/v1/tools/";

// A read route's tool and its query parameters, each with the argument it becomes.
struct ReadRoute {
  std::string_view path;
  std::string_view tool;
  // Each pair is {query parameter, argument}: {"ref", "note"} turns ?ref=Work/N01 into the
  // argument note.
  std::vector<std::pair<std::string_view, std::string_view>> params;
};

// Built once on the first call, which C++ makes thread-safe, and its views point at literals.
// AllowedMethod and Route both walk it, so a new row is at once known as GET and dispatched.
const std::vector<ReadRoute>& ReadRoutes() {
  static const std::vector<ReadRoute> routes = {
      {"/v1/search", "search", {{"q", "query"}, {"limit", "limit"}}},
      {"/v1/note", "read_note", {{"ref", "note"}, {"cursor", "cursor"}}},
      {"/v1/notes", "list_notes", {{"folder", "folder"}, {"cursor", "cursor"}}},
      {"/v1/graph",
       "note_graph",
       {{"ref", "note"}, {"mode", "mode"}, {"to", "to"}, {"depth", "depth"}, {"limit", "limit"}}},
      {"/v1/changes", "recent_changes", {{"since", "since"}, {"limit", "limit"}}},
      {"/v1/history", "note_history", {{"ref", "note"}}},
  };
  return routes;
}

HttpResponse Text(int status, std::string_view text) { return HttpResponse::Text(status, text); }

HttpResponse WrongMethod(std::string_view allow) {
  HttpResponse r = Text(405, "Method Not Allowed");
  r.headers.push_back({"Allow", std::string(allow)});
  return r;
}

// The method a known path answers to; "" for a path outside the table.
std::string_view AllowedMethod(std::string_view path) {
  if (path == "/v1/pair") return "POST";
  if (path == "/v1/status") return "GET";
  if (path == "/v1/connection") return "DELETE";
  if (path == "/mcp") return "POST";
  for (const ReadRoute& r : ReadRoutes()) {
    if (path == r.path) return "GET";
  }
  if (path.starts_with(kToolsPrefix)) {
    std::string_view tool = path.substr(kToolsPrefix.size());
    // Both "/v1/tools/" and "/v1/tools/a/b" fall through to a 404. A single unknown name still
    // passes here and is refused later, by Invoke.
    if (!tool.empty() && tool.find('/') == std::string_view::npos) return "POST";
  }
  return "";
}

std::optional<HttpResponse> Guard(const HttpRequest& req) {
  // Browsers add Origin to cross-site requests, so a non-empty value is enough to refuse.
  if (!req.Header("origin").empty()) return Text(403, "not for browsers");
  std::string_view host = req.Header("host");
  // Cuts the port: "localhost:9" becomes "localhost". Without a colon, find gives npos and the
  // whole host stays. "[::1]" is cut to "[" and so refused. The comparison below is
  // case-sensitive, and a missing host passes.
  host = host.substr(0, host.find(':'));
  if (!host.empty() && host != "tavry" && host != "localhost") return Text(403, "unexpected host");
  return std::nullopt;
}

// The connection of the bearer token, or the refusal.
std::variant<AuthedConn, HttpResponse> Authed(const Server& door, const HttpRequest& req) {
  std::string_view auth = req.Header("authorization");
  if (!auth.starts_with("Bearer ")) return Text(401, "a token is needed");
  // Seven is the length of "Bearer " with its blank.
  Resolved who = door.parts().store->Resolve(base::TrimSpace(auth.substr(7)));
  if (who.error && base::Is(*who.error, ErrUnknownToken)) {
    return Text(401, "this token is not connected to Tavry (removed, or never paired)");
  }
  // Any error left at this point belongs to a token the store did recognise. On /mcp it travels on
  // inside AuthedConn, so that the refusal can be told in the protocol's own form.
  if (who.error && req.Path() != "/mcp") return Text(403, ClosedText(*who.error));
  return AuthedConn{std::move(who.connection), std::move(who.error)};
}

int StatusFor(const base::Error& err) {
  if (base::Is(err, ErrNotFound)) return 404;
  if (base::Is(err, ErrVaultClosed)) return 503;
  // The wording itself selects the status: "this connection may not use edit_note" gives 403.
  // Rewording such a refusal would turn it into a 400.
  if (err.Text().find("may not") != std::string::npos) return 403;
  return 400;
}

HttpResponse V1(Server& door, const HttpRequest& req, const AuthedConn& who, std::string_view tool,
                Args args) {
  std::string_view door_word = req.Header("x-tavry-door") == "cli" ? "cli" : "http";
  // An empty string counts as an argument not given, whether it came from a query or a JSON body.
  // Since erase returns the next element, the iterator advances only when nothing was erased.
  for (auto it = args.begin(); it != args.end();) {
    it = it->is_string() && it->get_ref<const std::string&>().empty() ? args.erase(it) : ++it;
  }
  Answer got = door.Invoke(door_word, req.Header("x-tavry-run"), tool, std::move(args), who);
  if (!got.ok()) return ErrorJSON(StatusFor(got.error()), got.error().Text());
  return WriteJSON(200, *got);
}

HttpResponse V1Post(Server& door, const HttpRequest& req, const AuthedConn& who) {
  // An oversized body takes the same path as an unreadable one and is not parsed. A JSON null
  // stands for no arguments, while an empty body is refused.
  std::optional<Json> body = req.body_too_large ? std::nullopt : ReadBody(req.body, Rest::kIgnored);
  if (!body || !(body->is_object() || body->is_null())) {
    return ErrorJSON(400, "the body must be the tool's arguments as a JSON object");
  }
  Args args = Args::object();
  if (body->is_object()) args = Args(*body);
  std::string_view name = req.Path().substr(kToolsPrefix.size());
  // An unknown name skips the schema check and goes on to Invoke, which words the refusal.
  if (const Tool* tool = FindTool(name)) {
    if (auto fault = SchemaFault(*tool->schema, args)) return ErrorJSON(400, *fault);
  }
  return V1(door, req, who, name, std::move(args));
}

HttpResponse Status(Server& door, const AuthedConn& who) {
  // The qualified name is needed because the function Status hides the type of the same name.
  agentdoor::Status s = door.StatusOf(who.conn);
  Json folders = Json::array();
  for (const StatusFolder& f : s.folders)
    folders.push_back(Json{{"path", f.path}, {"role", f.role}});
  return WriteJSON(200, Json{{"name", s.name},
                             {"vault", s.vault},
                             {"expires", s.expires},
                             {"tools", s.tools},
                             {"vaultOpen", s.vault_open},
                             {"folders", std::move(folders)}});
}

HttpResponse EndConnection(Server& door, const AuthedConn& who) {
  const Server::Parts& p = door.parts();
  // The store goes first: if it fails, the run history stays and nobody is told of a removal.
  if (auto removed = p.store->Remove(who.conn.id); !removed.ok()) {
    return ErrorJSON(500, removed.error().Text());
  }
  if (p.run_log != nullptr) p.run_log->Forget(who.conn.id);
  if (p.on_removed) p.on_removed(who.conn.id);
  return WriteJSON(200, Json{{"removed", who.conn.name}});
}

std::string Without(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return std::string(text);
}

HttpResponse Pair(Server& door, const HttpRequest& req) {
  std::optional<Json> body = req.body_too_large ? std::nullopt : ReadBody(req.body, Rest::kIgnored);
  // A null body passes and leaves all four fields empty, as the loop below runs for objects only.
  if (!body || !(body->is_object() || body->is_null())) return ErrorJSON(400, "unreadable request");
  std::array<std::string, 4> fields;  // code, name, client, preset
  constexpr std::array<const char*, 4> kKeys = {"code", "name", "client", "preset"};
  for (size_t i = 0; i < kKeys.size() && body->is_object(); ++i) {
    auto it = body->find(kKeys[i]);
    // A missing or null field stays empty; a value of another kind refuses the whole request.
    if (it == body->end() || it->is_null()) continue;
    if (!it->is_string()) return ErrorJSON(400, "unreadable request");
    fields[i] = it->get<std::string>();
  }
  // Trimming comes before clipping, so surrounding blanks do not use up the 80.
  std::string name = Clip(base::TrimSpace(fields[1]), 80);
  if (name.empty()) name = "Agent";
  std::string client = Clip(base::TrimSpace(fields[2]), 80);
  Outcome out;
  if (door.parts().pairing == nullptr) {
    out.error = ErrNotPairing;
  } else {
    base::Context ctx{req.stop};
    // Ask can block until somebody approves or denies the request; the context carries the
    // request's stop signal into that wait.
    out = door.parts().pairing->Ask(ctx, fields[0], std::move(name), std::move(client), fields[3]);
  }
  if (out.error) {
    int status = base::Is(*out.error, ErrCodeMismatch) ? 400 : 403;
    return ErrorJSON(status, Without(out.error->Text(), "agentdoor: "));
  }
  return WriteJSON(200, Json{{"token", out.token},
                             {"id", out.connection.id},
                             {"name", out.connection.name},
                             {"vault", out.connection.vault_name}});
}

HttpResponse Route(Server& door, const HttpRequest& req) {
  std::string_view path = req.Path();
  std::string_view allowed = AllowedMethod(path);
  if (allowed.empty()) return Text(404, "404 page not found");
  // Must precede the general method check, which would answer with its own text.
  if (path == "/mcp" && req.method == "GET") {
    HttpResponse r = Text(405, "no event stream");
    r.headers.push_back({"Allow", "POST"});
    return r;
  }
  if (req.method != allowed) return WrongMethod(allowed);
  if (path == "/v1/pair") return Pair(door, req);
  auto authed = Authed(door, req);
  if (auto* refused = std::get_if<HttpResponse>(&authed)) return std::move(*refused);
  // Refers into authed, which therefore has to live until the handler returns.
  const AuthedConn& who = std::get<AuthedConn>(authed);
  if (path == "/mcp") return Mcp(door, req, who);
  if (path == "/v1/status") return Status(door, who);
  if (path == "/v1/connection") return EndConnection(door, who);
  for (const ReadRoute& r : ReadRoutes()) {
    if (path != r.path) continue;
    Args args = Args::object();
    // Values arrive as text, and a parameter absent from the query is dropped again by V1.
    for (const auto& [param, arg] : r.params) args[std::string(arg)] = req.Query(param);
    return V1(door, req, who, r.tool, std::move(args));
  }
  // Only a tool path can get here, because AllowedMethod has turned unknown paths away.
  return V1Post(door, req, who);
}

}  // namespace

HttpResponse WriteJSON(int status, const Json& value) {
  return HttpResponse::Json(status, WireJson(value) + "\n");
}

HttpResponse ErrorJSON(int status, std::string_view text) {
  return WriteJSON(status, Json{{"error", text}});
}

httpserve::Handler DoorHandler(Server& door) {
  return [&door](const HttpRequest& req) {
    // Runs ahead of routing, so even an unknown path is answered by the guard first.
    if (auto refused = Guard(req)) return std::move(*refused);
    return Route(door, req);
  };
}

}  // namespace tavry::agentdoor

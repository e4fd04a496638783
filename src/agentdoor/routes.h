// The door's HTTP face: the guard, the token check and the route table over one Server.
//
//   httpserve::Server http(DoorHandler(door));
//   http.Serve([&] { return listener->Accept(); });
//
// Routes: POST /v1/pair; GET /v1/status; DELETE /v1/connection; GET /v1/search, /v1/note,
// /v1/notes, /v1/graph, /v1/changes, /v1/history; POST /v1/tools/{tool}; POST /mcp (served also
// for a paused or expired connection); GET /mcp (405). Refusals of the guard and the token check
// are plain texts; tool routes answer the tool's data or {"error": text}.
//
// Thread safety: the handler keeps no state; any number of requests may run at once.
#ifndef TAVRY_AGENTDOOR_ROUTES_H_
#define TAVRY_AGENTDOOR_ROUTES_H_

#include "agentdoor/server.h"
#include "httpserve/message.h"
#include "httpserve/server.h"

namespace tavry::agentdoor {

// REQUIRES: `door` outlives the handler.
httpserve::Handler DoorHandler(Server& door);

// A JSON answer: the value's wire text and a line break.
httpserve::HttpResponse WriteJSON(int status, const Json& value);
// {"error": text}.
httpserve::HttpResponse ErrorJSON(int status, std::string_view text);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_ROUTES_H_

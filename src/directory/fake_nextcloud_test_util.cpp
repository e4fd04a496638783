/*
 * Serves user and group listings over HTTP from a fixture, so that a directory reader can be run
 * against chosen data and chosen failures. Each request is recorded first, then its headers are
 * checked, then the switches that replace the answer apply, and only after that is the path
 * routed. Handlers and test code share the recorded requests and the release flag under one mutex,
 * and a condition variable wakes those waiting on either.
 */
#include "directory/fake_nextcloud_test_util.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/json_writer.h"

namespace tavry::directory::testing {
namespace {

using httpserve::HttpRequest;
using httpserve::HttpResponse;
using Json = nlohmann::json;

// The status word follows the OCS code alone, so HTTP 200 with code 997 still says "failure".
HttpResponse Ocs(int http_status, int statuscode, std::string_view message, Json data) {
  Json meta = {{"status", statuscode == 100 ? "ok" : "failure"},
               {"statuscode", statuscode},
               {"message", message},
               {"totalitems", ""},
               {"itemsperpage", ""}};
  return HttpResponse::Json(http_status, Json{{"ocs", {{"meta", meta}, {"data", data}}}}.dump());
}

HttpResponse Page(int status, std::string_view title) {
  return {
      status,
      {{"Content-Type", "text/html; charset=utf-8"}},
      fmt::format("<!DOCTYPE html><html><head><title>{}</title></head><body></body></html>", title),
      false};
}

// Text that is no number, or one too large, leaves 0, and negative values are raised to 0.
// Trailing text is ignored: "12x" gives 12.
int64_t Number(const std::string& text) {
  int64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return std::max<int64_t>(n, 0);
}

std::string ExpectedAuthorization() {
  std::string pair = std::string(kAdmin) + ":" + kPassword;
  return "Basic " + base::Base64Encode(std::span<const uint8_t>(
                        reinterpret_cast<const uint8_t*>(pair.data()), pair.size()));
}

}  // namespace

std::vector<Json> NumberedUsers(size_t n) {
  std::vector<Json> users;
  users.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Padding to five digits makes byte order match numeric order below 100000 users. User 7 is
    // "u00007" in group "g2".
    std::string id = fmt::format("u{:05}", i);
    users.push_back({{"id", id},
                     {"enabled", true},
                     {"email", id + "@example.org"},
                     {"displayname", fmt::format("User {}", i)},
                     {"groups", {fmt::format("g{}", i % 5)}}});
  }
  return users;
}

FakeNextcloud::FakeNextcloud(Fixture fixture, Switches switches)
    : fixture_(std::move(fixture)),
      switches_(std::move(switches)),
      server_([this](const HttpRequest& r) { return Answer(r); }) {}

Nextcloud FakeNextcloud::Reader(int page_size) const {
  return {URL(), kAdmin, kPassword, page_size};
}

std::vector<FakeNextcloud::Request> FakeNextcloud::Requests() {
  base::MutexLock lock(mu_);
  return requests_;
}

std::vector<int64_t> FakeNextcloud::UserOffsets() {
  std::vector<int64_t> offsets;
  // Works on a copy of the list, so the lock is not held while targets are parsed. Requests for
  // other paths are left out.
  for (const Request& r : Requests()) {
    HttpRequest as_sent;
    as_sent.target = r.target;
    if (as_sent.Path() == kUsersPath) offsets.push_back(Number(as_sent.Query("offset")));
  }
  return offsets;
}

// Counts requests since construction, refused ones included, not n further ones. There is no time
// limit, so too few requests block the caller.
void FakeNextcloud::AwaitRequests(size_t n) {
  base::MutexLock lock(mu_);
  changed_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return requests_.size() >= n; });
}

void FakeNextcloud::Release() {
  base::MutexLock lock(mu_);
  // Nothing here clears the flag, so user requests after a release are not held.
  released_ = true;
  changed_.NotifyAll();
}

HttpResponse FakeNextcloud::Answer(const HttpRequest& r) {
  {
    // The lock ends with this block because UsersPage takes the same mutex again.
    base::MutexLock lock(mu_);
    requests_.push_back({r.target, std::string(r.Header("authorization")),
                         std::string(r.Header("ocs-apirequest")), std::string(r.Header("accept"))});
    changed_.NotifyAll();
  }
  if (r.Header("authorization") != ExpectedAuthorization() ||
      r.Header("ocs-apirequest") != "true") {
    return Ocs(401, 997, "Current user is not logged in", Json::array());
  }
  // The order sets precedence: a forced HTTP status wins over the HTML page, which wins over a
  // forced OCS code.
  if (switches_.http_status != 0) {
    HttpResponse page = Page(switches_.http_status, "Nextcloud");
    if (switches_.http_status / 100 == 3) page.headers.push_back({"Location", "/login"});
    return page;
  }
  if (switches_.html) return Page(200, "Log in - Nextcloud");
  if (switches_.ocs_status != 0)
    return Ocs(200, switches_.ocs_status, switches_.ocs_message, Json::array());
  std::string_view path = r.Path();
  if (path == kUsersPath) return UsersPage(r);
  // With the details switched off, this path falls through to the 404 below.
  if (path == kGroupDetailsPath && !switches_.no_group_details) return Groups(true);
  if (path == kGroupsPath) return Groups(false);
  return Page(404, "Page not found");
}

HttpResponse FakeNextcloud::UsersPage(const HttpRequest& r) {
  // The request is already recorded here, so a test can await it, act while it is held, and then
  // call Release.
  if (switches_.hold_users) {
    base::MutexLock lock(mu_);
    changed_.Wait(lock, r.stop, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return released_; });
  }
  int64_t limit = Number(r.Query("limit"));
  int64_t offset = Number(r.Query("offset"));
  Json users = Json::object();
  // Every page comes back full, whatever the offset: offset 4 with limit 2 gives e4 and e5.
  if (switches_.endless) {
    for (int64_t i = offset; i < offset + limit; ++i) {
      std::string id = fmt::format("e{}", i);
      users[id] = {{"id", id}, {"enabled", true}};
    }
  } else {
    int64_t n = static_cast<int64_t>(fixture_.users.size());
    // Starts later pages one user early: with limit 2, offset 2 returns users 1 and 2, and user 1
    // was already on the first page.
    int64_t from = switches_.repeat_user && offset > 0 ? offset - 1 : offset;
    // Both ends are capped at n, so an offset past the last user gives an empty page.
    for (int64_t i = std::min(from, n); i < std::min(from + limit, n); ++i) {
      const Json& u = fixture_.users[static_cast<size_t>(i)];
      users[fmt::format("k{}", i)] = u;  // servers key by id, but the keys are not read
    }
  }
  if (users.empty()) users = Json::array();  // as the server's PHP writes an empty list
  return Ocs(200, 100, "OK", {{"users", users}});
}

HttpResponse FakeNextcloud::Groups(bool details) const {
  Json groups = Json::array();
  for (const Json& g : fixture_.groups) {
    // The detailed listing holds objects, the plain one bare id strings.
    if (details) {
      groups.push_back({{"id", g["id"]}, {"displayname", g["displayname"]}, {"usercount", 0}});
    } else {
      groups.push_back(g["id"]);
    }
  }
  return Ocs(200, 100, "OK", {{"groups", groups}});
}

}  // namespace tavry::directory::testing

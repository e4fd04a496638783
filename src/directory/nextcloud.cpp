/*
 * Reads a server's users page by page, then its groups, and joins the two into one snapshot.
 * Memberships come only from the users' own group lists, so they are gathered by group id first
 * and handed to the groups afterwards. One Server carries the address and login through the
 * requests of a reading, and an error ends the reading, except that a failed request for group
 * details is followed by one for the plain list.
 */
#include "directory/nextcloud.h"

#include <fmt/format.h>

#include <map>
#include <string_view>
#include <vector>

#include "directory/internal/ocs_answer.h"
#include "directory/internal/text.h"
#include "hubaccount/http_post.h"
#include "hubaccount/url_text.h"

namespace tavry::directory {
namespace {

using internal::OcsAnswer;
using internal::OcsShape;

base::Error Failure(std::string_view message) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrNextcloud.Text(), message), ErrNextcloud);
}

base::Result<std::string> BaseAddress(std::string_view url) {
  // Paths are appended without a separator, so no slash may be left at the end.
  std::string base = hubaccount::WithoutTrailingSlashes(url);
  if (base.empty()) return Failure("no base URL");
  if (!hubaccount::SecureOrLoopback(base)) {
    return Failure(
        "the address must begin with https:// (an app password goes with every request)");
  }
  return base;
}

// The requests of one reading.
class Server {
 public:
  // Keeps references to the context and the login, so it must not outlive the Read() that made it.
  Server(const base::Context& ctx, const Nextcloud& nc, std::string base)
      : ctx_(ctx), nc_(nc), base_(std::move(base)) {}

  // One GET of `path` with `query` (keys in sorted order, "format" among them).
  base::Result<OcsAnswer> Get(std::string_view path, std::string_view query, OcsShape shape,
                              size_t max_users) const {
    static constexpr std::string_view kHeaders[] = {"OCS-APIRequest: true",
                                                    "Accept: application/json"};
    std::string url = fmt::format("{}{}?{}", base_, path, query);
    auto answer = hubaccount::GetWithBasicAuth(ctx_, url, {nc_.admin_user, nc_.app_password},
                                               kHeaders, kMaxOcsAnswerBytes);
    if (!answer.ok()) {
      return base::Error::WrapText(
          fmt::format("{}: {}", ErrNextcloud.Text(), answer.error().Text()), ErrNextcloud,
          answer.error());
    }
    if (answer->status == 401) {
      return Failure("the login was refused (an app password of an administrator is needed)");
    }
    if (answer->status != 200)
      return Failure(fmt::format("{} answered {}", path, answer->status_line));
    std::optional<OcsAnswer> ocs = internal::DecodeOcs(answer->body, shape, max_users);
    if (!ocs)
      return Failure(fmt::format("{} did not answer with OCS JSON (is this a Nextcloud?)", path));
    // Checked before the status code: the decoder stopped early, so "meta" may not have been read
    // and statuscode may still be 0.
    if (ocs->too_many_users) return internal::TooManyPeople(ErrNextcloud);
    if (ocs->statuscode != 100 && ocs->statuscode != 200) {
      std::string_view why = internal::FirstNonEmpty({ocs->message, ocs->status});
      return Failure(fmt::format("{}: {} (status {})", path, why, ocs->statuscode));
    }
    // Comes after the status, so that a refusal is reported with the server's own message and not
    // as a fault in its "data".
    if (ocs->data_fault) {
      return base::Error::New(fmt::format("decoding the answer of {}: {}", path, *ocs->data_fault));
    }
    return std::move(*ocs);
  }

 private:
  const base::Context& ctx_;
  const Nextcloud& nc_;
  std::string base_;
};

// The groups the server lists, each with its display name or else its id.
base::Result<std::vector<internal::OcsGroup>> ListedGroups(const Server& server) {
  // Any failure here leads to the plain list, not just a missing route. If the list fails too, its
  // error is the one returned.
  auto details = server.Get(kGroupDetailsPath, "format=json", OcsShape::kGroupDetails, 0);
  if (details.ok()) return std::move(details->groups);
  TAVRY_ASSIGN_OR_RETURN(OcsAnswer list,
                         server.Get(kGroupsPath, "format=json", OcsShape::kGroupList, 0));
  return std::move(list.groups);
}

}  // namespace

base::Result<Snapshot> Nextcloud::Read(const base::Context& ctx) const {
  TAVRY_ASSIGN_OR_RETURN(std::string base, BaseAddress(base_url));
  Server server(ctx, *this, std::move(base));
  const int64_t page = page_size < 1 ? kDefaultPageSize : page_size;

  Snapshot snap{"nextcloud", {}, {}};
  std::map<std::string, std::vector<std::string>> members;  // by group id
  size_t seen = 0;  // users read, also those without an id, so that endless pages end
  for (int64_t offset = 0;; offset += page) {
    std::string query = fmt::format("format=json&limit={}&offset={}", page, offset);
    // The bound is what is left of kMaxPeople. A page never holds more users than its bound, so
    // the subtraction cannot wrap; once 0 is left, an empty page still passes.
    TAVRY_ASSIGN_OR_RETURN(OcsAnswer users,
                           server.Get(kUsersPath, query, OcsShape::kUsers, kMaxPeople - seen));
    seen += users.users.size();
    for (internal::OcsUser& u : users.users) {
      if (u.id.empty()) continue;
      for (std::string& g : u.groups) members[std::move(g)].push_back(u.id);
      std::string name(internal::FirstNonEmpty({u.displayname, u.id}));
      snap.people.push_back({u.id, u.id, std::move(u.email), std::move(name), u.enabled});
    }
    // Users without an id count here, else a full page holding one would look like the last. With
    // pages of 200 and exactly 400 users, a third, empty page ends the loop.
    if (static_cast<int64_t>(users.users.size()) < page) break;
  }

  TAVRY_ASSIGN_OR_RETURN(std::vector<internal::OcsGroup> listed, ListedGroups(server));
  for (internal::OcsGroup& g : listed) {
    std::vector<std::string> of;
    if (auto it = members.find(g.id); it != members.end()) {
      of = std::move(it->second);
      // What stays in `members` after this loop are the groups that users name but the server did
      // not list.
      members.erase(it);
    }
    // The name may be a view of g.id, so it is copied before the next line moves the id away.
    std::string name(internal::FirstNonEmpty({g.displayname, g.id}));
    snap.groups.push_back({std::move(g.id), std::move(name), std::move(of)});
  }
  // Groups not listed have no display name, so the id serves as both; the map adds them in order
  // of id.
  for (auto& [id, of] : members) snap.groups.push_back({id, id, std::move(of)});
  TAVRY_RETURN_IF_ERROR(Validate(snap));
  return snap;
}

}  // namespace tavry::directory

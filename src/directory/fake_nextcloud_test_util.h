// For tests and benchmarks: a Nextcloud server's OCS provisioning routes on the loopback, serving
// the users and groups of a fixture, with switches for the ways real servers fail.
//
//   FakeNextcloud cloud({.users = NumberedUsers(450)});
//   directory::Nextcloud reader = cloud.Reader();   // the fake's address and login
//   auto snap = reader.Read(ctx);                   // cloud.UserOffsets() == {0, 200, 400}
//
// Routes: "/ocs/v1.php/cloud/users/details" (by "limit" and "offset"; an empty page is
// "users": [] as servers write it), "/ocs/v1.php/cloud/groups/details" and
// "/ocs/v1.php/cloud/groups". Every request must carry basic authentication with kAdmin and
// kPassword and "OCS-APIRequest: true", else it is answered 401.
//
// Thread safety: every method may be called from any thread while the fake serves.
#ifndef TAVRY_DIRECTORY_FAKE_NEXTCLOUD_TEST_UTIL_H_
#define TAVRY_DIRECTORY_FAKE_NEXTCLOUD_TEST_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "directory/nextcloud.h"
#include "httpserve/loopback_server_test_util.h"

namespace tavry::directory::testing {

inline constexpr char kAdmin[] = "admin";
inline constexpr char kPassword[] = "app-pass-word";

struct Fixture {
  std::vector<nlohmann::json> users;   // user objects as a server writes them
  std::vector<nlohmann::json> groups;  // {"id", "displayname"} objects
};

struct Switches {
  bool no_group_details = false;  // the group details route is not found, as on older servers
  bool html = false;              // every route answers 200 with a web page
  int http_status = 0;            // every route answers this status (a 3xx with a Location)
  int ocs_status = 0;             // every route answers this OCS statuscode with `ocs_message`
  std::string ocs_message = {};
  bool repeat_user = false;  // each page after the first begins with the last user before it
  bool endless = false;      // users pages never end: every one is full of new users
  bool hold_users = false;   // users requests wait until Release() or the fake's end
};

// `n` users "u00000", "u00001", ... with an e-mail, a display name, enabled, each in group "g<i %
// 5>".
std::vector<nlohmann::json> NumberedUsers(size_t n);

class FakeNextcloud {
 public:
  struct Request {
    std::string target;  // path and query
    std::string authorization, ocs_api_request, accept;
  };

  explicit FakeNextcloud(Fixture fixture, Switches switches = {});
  FakeNextcloud(const FakeNextcloud&) = delete;
  FakeNextcloud& operator=(const FakeNextcloud&) = delete;

  std::string URL() const { return server_.Origin(); }
  // A reader of this fake with its login; page size as given.
  Nextcloud Reader(int page_size = 0) const;

  std::vector<Request> Requests();
  // The "offset" of every users request, in order.
  std::vector<int64_t> UserOffsets();
  // Waits until `n` requests have arrived.
  void AwaitRequests(size_t n);
  // Lets held users requests go on.
  void Release();

 private:
  httpserve::HttpResponse Answer(const httpserve::HttpRequest& r);
  httpserve::HttpResponse UsersPage(const httpserve::HttpRequest& r);
  httpserve::HttpResponse Groups(bool details) const;

  const Fixture fixture_;
  const Switches switches_;
  base::Mutex mu_;
  base::StopCondVar changed_;
  std::vector<Request> requests_ ABSL_GUARDED_BY(mu_);
  bool released_ ABSL_GUARDED_BY(mu_) = false;
  httpserve::LoopbackServer server_;  // last: it stops before what its handler uses goes
};

}  // namespace tavry::directory::testing

#endif  // TAVRY_DIRECTORY_FAKE_NEXTCLOUD_TEST_UTIL_H_

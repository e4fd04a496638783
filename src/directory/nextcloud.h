// A people directory read from a Nextcloud server through its OCS provisioning API, with an
// administrator's app password.
//
//   directory::Nextcloud server{"https://cloud.example.org", "admin", app_password};
//   TAVRY_ASSIGN_OR_RETURN(directory::Snapshot snap, server.Read(ctx));
//
// Users come in pages ("/ocs/v1.php/cloud/users/details" by limit and offset) until a page
// holds fewer than a page's worth; then the groups ("/ocs/v1.php/cloud/groups/details", or
// "/ocs/v1.php/cloud/groups" on a server without it). Every request is a GET with
// "OCS-APIRequest: true", "Accept: application/json" and HTTP basic authentication, follows no
// redirect, reads at most 64 MiB of its answer and has a 30-second limit. Nothing is retried.
//
// The password goes with every request, so an address that is neither https nor a loopback host
// is refused before any request is made.
//
// Thread safety: a Nextcloud is a plain value; Read runs its requests one after another on the
// caller's thread.
#ifndef TAVRY_DIRECTORY_NEXTCLOUD_H_
#define TAVRY_DIRECTORY_NEXTCLOUD_H_

#include <cstddef>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "directory/snapshot.h"

namespace tavry::directory {

// Wrapped by every failure of a request to a Nextcloud server.
inline const base::Error ErrNextcloud = base::Error::New("nextcloud");

inline constexpr int kDefaultPageSize = 200;
inline constexpr size_t kMaxOcsAnswerBytes = 64 << 20;

inline constexpr char kUsersPath[] = "/ocs/v1.php/cloud/users/details";
inline constexpr char kGroupDetailsPath[] = "/ocs/v1.php/cloud/groups/details";
inline constexpr char kGroupsPath[] = "/ocs/v1.php/cloud/groups";

struct Nextcloud {
  std::string base_url;  // trailing "/" characters are ignored
  std::string admin_user;
  std::string app_password;
  int page_size = 0;  // users per page; below 1 means kDefaultPageSize

  // The validated snapshot of provider "nextcloud": a person per user with an id (login = id,
  // name = display name or else the id, active unless "enabled" is false), a group per listed
  // group (named by its display name or else its id) and per group a user names that the list
  // lacks. No partial snapshot is ever given out. Failures wrap ErrNextcloud: "no base URL",
  // "the address must begin with https:// (an app password goes with every request)", the
  // transport's message (wrapping also base::ErrContextCanceled once `ctx` is stopped), "the
  // login was refused (an app password of an administrator is needed)", "<path> did not answer
  // with OCS JSON (is this a Nextcloud?)", "<path>: <message> (status <code>)" for an OCS status
  // other than 100 or 200, "<path> answered <status line>" for any other HTTP status than 200 or
  // 401, and "more than 100000 people" for more users than that (pages that never end); a "data"
  // part that does not decode fails unwrapped, and Validate's failures wrap ErrInvalidSnapshot.
  base::Result<Snapshot> Read(const base::Context& ctx) const;
};

}  // namespace tavry::directory

#endif  // TAVRY_DIRECTORY_NEXTCLOUD_H_

// The JSON answers of a Nextcloud server's OCS provisioning API, decoded as they stream in (no
// tree of the whole answer is built, so an answer costs about what it keeps):
//
//   {"ocs": {"meta": {"status": "ok", "statuscode": 100, "message": "OK"}, "data": ...}}
//
// with "data" one of: a users page {"users": {"<any>": {"id", "enabled", "email", "displayname",
// "groups": [text]}}}, group details {"groups": [{"id", "displayname"}]} or a group list
// {"groups": [text]}. Unknown members are passed over; null reads as the zero value, except a
// user's "enabled", where null or absence reads as enabled (a field a server leaves out must
// never make somebody look disabled); an empty list stands for an empty object, as servers write
// an empty "users" or "data".
//
// Thread safety: pure functions.
#ifndef TAVRY_DIRECTORY_INTERNAL_OCS_ANSWER_H_
#define TAVRY_DIRECTORY_INTERNAL_OCS_ANSWER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::directory::internal {

// What "data" is read as.
enum class OcsShape { kUsers, kGroupDetails, kGroupList };

struct OcsUser {
  std::string id, email, displayname;
  bool enabled = true;
  std::vector<std::string> groups;
};

struct OcsGroup {
  std::string id, displayname;  // a group list names ids only
};

struct OcsAnswer {
  std::string status;
  int64_t statuscode = 0;
  std::string message;
  std::vector<OcsUser> users;
  std::vector<OcsGroup> groups;
  // Why "data" did not decode into its shape; the rest of the answer still decoded.
  std::optional<std::string> data_fault;
  // The answer held more users than the reader takes; it was not read to its end.
  bool too_many_users = false;
};

// The answer in `body`, or none when it is not an OCS envelope: not JSON, not an object, without
// an "ocs" object, or with a "meta" member of the wrong kind. Reading stops, with
// `too_many_users` set, at the user after `max_users`.
std::optional<OcsAnswer> DecodeOcs(std::string_view body, OcsShape shape, size_t max_users);

}  // namespace tavry::directory::internal

#endif  // TAVRY_DIRECTORY_INTERNAL_OCS_ANSWER_H_

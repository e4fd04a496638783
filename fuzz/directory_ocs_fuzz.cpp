// A Nextcloud server's answers as a server may send them, read as each of the three shapes: what
// decodes without a fault, written back as a plain OCS answer, decodes to the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "directory/internal/ocs_answer.h"

namespace {

using tavry::directory::internal::DecodeOcs;
using tavry::directory::internal::OcsAnswer;
using tavry::directory::internal::OcsShape;
using Json = nlohmann::json;

// Both decodes get this limit, so an answer accepted the first time has no more users than the
// second decode allows.
constexpr size_t kMaxUsers = 1000;

// Fills only the list that the shape carries, users or groups; the other is left out of the data.
std::string Write(const OcsAnswer& a, OcsShape shape) {
  Json data = Json::object();
  if (shape == OcsShape::kUsers) {
    Json users = Json::object();
    for (size_t i = 0; i < a.users.size(); ++i) {
      const auto& u = a.users[i];
      // Keys come from the position, not the id: two users with the same id would otherwise share
      // one member and the later would replace the earlier.
      users["k" + std::to_string(i)] = {{"id", u.id},
                                        {"enabled", u.enabled},
                                        {"email", u.email},
                                        {"displayname", u.displayname},
                                        {"groups", u.groups}};
    }
    data["users"] = users;
  } else {
    Json groups = Json::array();
    for (const auto& g : a.groups) {
      if (shape == OcsShape::kGroupList) {
        // A bare string has no room for a display name, yet Same compares it, so for this shape
        // the name must follow from the id alone.
        groups.push_back(g.id);
      } else {
        groups.push_back({{"id", g.id}, {"displayname", g.displayname}});
      }
    }
    data["groups"] = groups;
  }
  Json meta = {{"status", a.status}, {"statuscode", a.statuscode}, {"message", a.message}};
  // Texts the input held as invalid UTF-8 cannot have decoded, so the dump never throws.
  return Json{{"ocs", {{"meta", meta}, {"data", data}}}}.dump();
}

bool Same(const OcsAnswer& a, const OcsAnswer& b) {
  // The sizes are compared first because the loops below index both lists by the bounds of the
  // first.
  if (a.status != b.status || a.statuscode != b.statuscode || a.message != b.message ||
      a.users.size() != b.users.size() || a.groups.size() != b.groups.size()) {
    return false;
  }
  // Users are matched by position, so the same users in another order count as different.
  for (size_t i = 0; i < a.users.size(); ++i) {
    const auto &x = a.users[i], &y = b.users[i];
    if (x.id != y.id || x.email != y.email || x.displayname != y.displayname ||
        x.enabled != y.enabled || x.groups != y.groups) {
      return false;
    }
  }
  for (size_t i = 0; i < a.groups.size(); ++i) {
    if (a.groups[i].id != b.groups[i].id || a.groups[i].displayname != b.groups[i].displayname) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  for (OcsShape shape : {OcsShape::kUsers, OcsShape::kGroupDetails, OcsShape::kGroupList}) {
    auto got = DecodeOcs(body, shape, kMaxUsers);
    // Goes on to the next shape instead of returning, since a body that fails as one shape may
    // still decode as another.
    if (!got || got->data_fault || got->too_many_users) continue;
    // Without the flag set the limit must have held: 1000 users pass, 1001 abort.
    if (got->users.size() > kMaxUsers) std::abort();
    auto again = DecodeOcs(Write(*got, shape), shape, kMaxUsers);
    if (!again || again->data_fault || !Same(*got, *again)) std::abort();
  }
  return 0;
}

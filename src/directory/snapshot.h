// A people directory read into one neutral record: the provider it came from, its people and its
// groups. Every snapshot this package hands out has passed Validate, so it is in a fixed order:
// people by id, groups by id, each group's members by id without repeats (byte order throughout).
//
//   TAVRY_ASSIGN_OR_RETURN(directory::Snapshot snap, directory::ParseCSV(text));
//   std::string key = directory::Key(snap.provider, snap.people[0].id);   // "csv:u17"
//   auto [provider, id, ok] = directory::SplitKey(key);
//
// A directory key binds an organisation person to a directory person: the provider, ":" and the
// person's id. Ids may hold ":" themselves; only the first one splits.
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_DIRECTORY_SNAPSHOT_H_
#define TAVRY_DIRECTORY_SNAPSHOT_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::directory {

// Wrapped by every failure of reading CSV and of Validate, so callers can tell it from a failure
// of reaching a server.
inline const base::Error ErrInvalidSnapshot = base::Error::New("invalid directory snapshot");

// At most this many people are read from any source; more fails with "more than 100000 people".
inline constexpr size_t kMaxPeople = 100000;

// JSON: "id", "login", "email", "name", "active".
struct Person {
  std::string id;       // required, unique in the snapshot
  std::string login;    // login name
  std::string email;    // taken without any test of its form
  std::string name;     // display name
  bool active = false;  // whether the directory account is enabled
  friend bool operator==(const Person&, const Person&) = default;
};

// JSON: "id", "name", "members" (always a list).
struct Group {
  std::string id;  // required, unique in the snapshot
  std::string name;
  std::vector<std::string> members;  // ids of the group's people
  friend bool operator==(const Group&, const Group&) = default;
};

// JSON: "provider", "people", "groups" (lists, never null).
struct Snapshot {
  std::string provider;  // "csv" or "nextcloud": the source part of every key made from it
  std::vector<Person> people;
  std::vector<Group> groups;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

void WriteJson(base::JsonWriter& w, const Person& p);
void WriteJson(base::JsonWriter& w, const Group& g);
void WriteJson(base::JsonWriter& w, const Snapshot& s);

// Checks the snapshot's invariants in this order and fails on the first broken one, wrapping
// ErrInvalidSnapshot: a provider is named ("no provider"); people in order each have an id ("a
// person with no id (login %q)") not seen before ("person id %q listed twice"); groups in order
// each have an id ("a group with no id (name %q)") not seen before ("group id %q listed twice")
// and members that are people ("group %q names unknown person %q"). On success sorts people and
// groups by id and each group's members by id without repeats; on failure leaves `snap` as it
// was.
base::Result<void> Validate(Snapshot& snap);

// The directory key of a person: provider, ":" and id.
std::string Key(std::string_view provider, std::string_view id);

struct SplitKeyResult {
  std::string provider;
  std::string id;
  bool ok = false;
};
// Splits at the first ":". Not ok, with both parts empty, when the key holds no ":", begins with
// it or ends right after it.
SplitKeyResult SplitKey(std::string_view key);

}  // namespace tavry::directory

#endif  // TAVRY_DIRECTORY_SNAPSHOT_H_

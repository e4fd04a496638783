// The connection store: every agent connection the user approved, kept in memory under one lock
// and written whole to "agents.json" (0600, folder 0700) after each change.
//
//   TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Store> store, Store::Open(path));
//   TAVRY_ASSIGN_OR_RETURN(Added added, store->Add(c));    // the token leaves the store only here
//   auto who = store->Resolve(bearer);                     // connection, error when refused
//
// A change whose save fails is undone in memory and the file keeps its previous content.
//
// Thread safety: every method may be called from any thread; each holds the one lock for its
// whole work, the file write included. Connections are handed out as copies.
#ifndef TAVRY_AGENTDOOR_STORE_H_
#define TAVRY_AGENTDOOR_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agentdoor/connection.h"
#include "agentdoor/token.h"
#include "base/mutex.h"
#include "base/result.h"

namespace tavry::agentdoor {

inline constexpr int64_t kDefaultLifetimeMs = int64_t{90} * 24 * 60 * 60 * 1000;
// A use closer than this to the previous one is kept in memory only.
inline constexpr int64_t kTouchSaveGapMs = 60'000;

struct Added {
  Connection connection;
  std::string token;
};

// What Resolve found: the matching connection (empty when none) and why it is refused, if it is.
struct Resolved {
  Connection connection;
  std::optional<base::Error> error;
};

class Store {
 public:
  using Clock = std::function<int64_t()>;  // Unix ms

  struct Options {
    Clock clock;          // the system clock when empty
    RandomSource random;  // libsodium's when empty
  };

  // The store of the file at `path`: empty when the file does not exist (nothing is written until
  // the first change); the read or decoding error otherwise.
  static base::Result<std::unique_ptr<Store>> Open(std::string path, Options options = {});

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Stores `c` with a new id, token hash and creation time; `expires` 0 becomes now + 90 days,
  // a negative one 0. The random source's or the save's error, with nothing stored.
  base::Result<Added> Add(Connection c);
  // The connection of a bearer token. ErrUnknownToken (without looking at any connection when the
  // token is shorter than 6 or lacks the prefix), else ErrPaused before ErrExpired.
  Resolved Resolve(std::string_view token) const;
  // ErrNoSuchConnection for an id not in the list.
  base::Result<Connection> Get(std::string_view id) const;
  // Runs `change` on the stored connection under the lock (it must not call the store) and saves;
  // id, token hash and creation time are put back whatever it did. ErrNoSuchConnection, or the
  // save's error with the connection as it was.
  base::Result<Connection> Update(std::string_view id,
                                  const std::function<void(Connection&)>& change);
  // An Update of `expires`; a negative value means never.
  base::Result<Connection> SetExpiry(std::string_view id, int64_t expires);
  base::Result<void> Remove(std::string_view id);
  // Records a tool call now; saves only when the previous use (in memory) is more than a minute
  // back. Never fails; an unknown id does nothing.
  void Touch(std::string_view id);
  // Copies of all connections, newest first (equal creation times keep the list order).
  std::vector<Connection> List() const;
  // Whether some connection is neither paused nor expired now.
  bool Live() const;

 private:
  Store(std::string path, Options options);
  base::Result<void> SaveLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  Connection* FindLocked(std::string_view id) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string path_;
  const Clock clock_;
  const RandomSource random_;
  mutable base::Mutex mu_;
  std::vector<Connection> list_ ABSL_GUARDED_BY(mu_);  // the file's order: as added
};

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_STORE_H_

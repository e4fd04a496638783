// The node's pairing slots: a hosting device ('H') gets a slot and an invite for each device that
// joins under it ('G'); the host answers an invite on a fresh connection ('K'), and the node then
// joins the joining and the answering connection byte for byte, both ways, until either ends.
//
// A hosting ends when its device goes, after kMaxPairingTries joins (a right code ends it sooner,
// as the host then leaves) or kPairingHostingLife after it began, so that no one can guess the
// secret of a pairing code online for as long as they like. A join under an unknown or ended
// slot is turned down.
//
// Thread safety: every member may be called from any thread; each Serve call runs on the task of
// its connection. Close makes every waiting call return soon.
#ifndef TAVRY_DEVNODE_PAIRING_SLOTS_H_
#define TAVRY_DEVNODE_PAIRING_SLOTS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/conn.h"
#include "base/result.h"

namespace tavry::devnode {

inline constexpr char kNoSuchHosting[] = "no device hosts that pairing code";
inline constexpr char kHostDidNotAnswer[] = "the hosting device did not answer";
// How long a joining device waits for the host to answer its invite.
inline constexpr std::chrono::seconds kInviteWait{30};

class PairingSlots {
 public:
  // Whether `code` is one of the three pairing services.
  static bool Serves(char code);
  // Runs the exchange of the pairing service `code` on `conn`, whose code byte was read already,
  // and returns when it ends (for a join, when the joined connections end).
  base::Result<void> Serve(char code, base::NetConn& conn);
  // Ends every hosting and wakes every waiting join.
  void Close();

 private:
  struct Hosting;
  struct Invite {
    std::shared_ptr<Hosting> hosting;
    base::NetConn* answer = nullptr;  // the host's 'K' connection, once it came
    bool joined_done = false;         // the joined bytes ended
  };
  struct Hosting {
    std::string slot;
    base::NetConn* host = nullptr;
    int tries = 0;        // guarded by mu_
    int active = 0;       // invites whose task may still touch `host`; guarded by mu_
    std::mutex write_mu;  // one writer of invites at a time
  };

  base::Result<void> Host(base::NetConn& conn);
  base::Result<void> Join(base::NetConn& conn);
  base::Result<void> Accept(base::NetConn& conn);
  // Waits for the host's answer to `session`; null when none comes.
  base::NetConn* AwaitAnswer(uint64_t session);
  void FinishInvite(uint64_t session);

  std::mutex mu_;
  std::condition_variable changed_;
  bool closed_ = false;                                    // guarded by mu_
  std::map<std::string, std::shared_ptr<Hosting>> slots_;  // guarded by mu_
  std::map<uint64_t, Invite> invites_;                     // guarded by mu_
  uint64_t next_session_ = 1;                              // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_PAIRING_SLOTS_H_

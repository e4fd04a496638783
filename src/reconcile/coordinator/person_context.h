// What one person shares across every vault this process opens for them: here the identity
// folder, the per-user configuration folder that keeps "user.json" and no vault. The program
// makes one at start from the folder of its settings file; a test makes one per device, so that
// several devices of one or more persons run in one process. OpenOptions carries it into every
// vault it opens.
//
//   auto person = std::make_shared<PersonContext>();
//   person->SetIdentityDir([dir] { return base::Result<std::string>(dir); });
//   TAVRY_ASSIGN_OR_RETURN(std::string folder, person->IdentityDir());
//
// The person lock guards "person.json" as read and written through the identity code and the
// list of open vaults; it is not reentrant, and nothing waits on a vault while holding it. The
// hooks are installed once at start, before any vault opens, and read without a lock after.
//
// Thread safety: any thread; the folder function is swapped atomically.
#ifndef TAVRY_RECONCILE_COORDINATOR_PERSON_CONTEXT_H_
#define TAVRY_RECONCILE_COORDINATOR_PERSON_CONTEXT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/mailbox_task.h"
#include "reconcile/coordinator/node_rests.h"
#include "reconcile/coordinator/person_clock.h"
#include "reconcile/coordinator/recovery_book.h"

namespace tavry::vsync {
struct PersonSet;
}

namespace tavry::reconcile {

class Coordinator;

inline const base::Error ErrNoIdentityFolder =
    base::Error::New("this build cannot locate a configuration folder for identities");

// What the application and the later person subsystems plug in. Each may be empty; an empty
// one does nothing.
struct PersonHooks {
  // This device's label (the host name); used even when the error is set.
  std::function<base::Result<std::string>()> device_label;
  // After every publication of the set (the windows are told "person:changed").
  std::function<void()> on_person_changed;
  // Remembers the organisation chain pins the set carries, for later chain checks.
  std::function<void(const vsync::PersonSet&)> remember_pins;
  // Per open vault, once a merged set is saved: admit the person's vault devices into the
  // vault's keyring (in the caller's task), and revoke those the set marks revoked (in a
  // counted task of the vault).
  std::function<void(Coordinator&, const vsync::PersonSet&)> adopt_set_devices;
  std::function<void(Coordinator&, const vsync::PersonSet&)> answer_person_revocations;
  // Sends the person hello to the vault's live sessions with the person's other devices.
  std::function<void(Coordinator&)> tell_peers_person;
  // Writes this device's recovery parts for the identity folder.
  std::function<void(const std::string& dir)> publish_recovery;
  // After each mailbox round: starts the personal-state round of every open vault of the
  // folder, as counted tasks of those vaults, and returns at once.
  std::function<void(const std::string& dir)> personal_rounds;
};

// The node the application is configured with, which recovery and the mailbox use beside the
// vaults' own nodes; an empty address for none.
struct DefaultNode {
  std::string address;
  int ws_port = 0;
};
using DefaultNodeFunc = std::function<DefaultNode()>;

class PersonContext {
 public:
  using DirFunc = std::function<base::Result<std::string>()>;

  PersonContext() = default;
  // A person whose identity folder is `dir`.
  explicit PersonContext(std::string dir);
  ~PersonContext();
  PersonContext(const PersonContext&) = delete;
  PersonContext& operator=(const PersonContext&) = delete;

  // Installs the function that names the identity folder (an empty one removes it); the
  // function it replaced.
  DirFunc SetIdentityDir(DirFunc dir);
  // What the installed function returns; ErrNoIdentityFolder with none installed.
  base::Result<std::string> IdentityDir() const;
  // The identity file "user.json" in the identity folder; the folder's error unchanged, and
  // ErrNoIdentityFolder for an empty folder.
  base::Result<std::string> RootPath() const;

  // REQUIRES: called before any vault of this person opens.
  void SetHooks(PersonHooks hooks) { hooks_ = std::move(hooks); }
  const PersonHooks& hooks() const { return hooks_; }

  // The person lock. Debug builds stop the program when the thread that holds it takes it
  // again (an edit of the set that calls back into the person code).
  class ABSL_SCOPED_LOCKABLE Lock {
   public:
    explicit Lock(PersonContext& person) ABSL_EXCLUSIVE_LOCK_FUNCTION(person.person_mu_);
    ~Lock() ABSL_UNLOCK_FUNCTION();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    PersonContext& person_;
  };

  // The set last read or written, and the key under which it stays true: the folder, the file's
  // identity (each atomic replace makes a new one) and the protection it was read under. Only
  // the person code touches it, under the lock.
  struct SetCache {
    std::string dir;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0;
    std::string mode;
    std::vector<uint8_t> key;  // the at-rest key read under; empty for none
    std::shared_ptr<const vsync::PersonSet> set;
    bool Same(const SetCache& other) const {
      return dir == other.dir && dev == other.dev && ino == other.ino && size == other.size &&
             mtime_ns == other.mtime_ns && mode == other.mode && key == other.key;
    }
  };
  // REQUIRES: the caller holds the lock.
  SetCache& set_cache() ABSL_EXCLUSIVE_LOCKS_REQUIRED(person_mu_) { return set_cache_; }
  // The lock's mutex, for the analysis of functions that need it held.
  base::Mutex& mutex() ABSL_LOCK_RETURNED(person_mu_) { return person_mu_; }

  // The open vaults of this person, from the vault's person start to its close.
  void AddOpen(Coordinator* vault);
  void RemoveOpen(Coordinator* vault);
  // A copy of the list, taken under the lock.
  std::vector<Coordinator*> OpenCoordinators();

  // Runs the publish_recovery hook for `dir` on the context's own task: per folder at most one
  // run at a time and one more waiting, however many asks arrive meanwhile. The task ends with
  // the context.
  void PublishRecoverySoon(const std::string& dir);

  // Tests and sets, in one step, that the key-conflict message was logged in this process.
  bool FirstKeyConflict() { return !key_conflict_said_.exchange(true); }

  // Installs the default-node function (an empty one removes it); the one it replaced. It may
  // be swapped while exchanges run; a caller reads it once per call.
  DefaultNodeFunc SetDefaultNode(DefaultNodeFunc node);
  // The installed function; an empty one with none.
  DefaultNodeFunc DefaultNodeHook() const;

  // The clock of the mailbox task and the nodes' rests: the real one unless a test set another.
  // REQUIRES (SetClock): before the mailbox starts and before any node is asked.
  void SetClock(std::shared_ptr<PersonClock> clock) { clock_ = std::move(clock); }
  PersonClock& clock() const { return *clock_; }
  const std::shared_ptr<PersonClock>& shared_clock() const { return clock_; }

  // The person mailbox's task, one per context and ending with it, and the nodes' rests, shared
  // by everything that writes or reads a device's slot at a node.
  MailboxTask& mailbox() { return mailbox_; }
  NodeRests& node_rests() { return node_rests_; }
  // What this device stored of its recovery parts and blobs in this run, read by the status.
  RecoveryBook& recovery_book() { return recovery_book_; }

 private:
  std::atomic<std::shared_ptr<const DirFunc>> dir_;
  PersonHooks hooks_;
  base::Mutex person_mu_;
  std::atomic<std::thread::id> holder_{};
  std::vector<Coordinator*> open_ ABSL_GUARDED_BY(person_mu_);
  SetCache set_cache_ ABSL_GUARDED_BY(person_mu_);
  std::atomic<bool> key_conflict_said_{false};

  void PublishLoop(std::stop_token stop);
  base::Mutex publish_mu_;
  base::StopCondVar publish_cv_;
  std::vector<std::string> publish_waiting_ ABSL_GUARDED_BY(publish_mu_);  // each folder once
  std::jthread publisher_ ABSL_GUARDED_BY(publish_mu_);  // started at the first ask

  std::atomic<std::shared_ptr<const DefaultNodeFunc>> default_node_;
  std::shared_ptr<PersonClock> clock_ = RealPersonClock();
  NodeRests node_rests_;
  RecoveryBook recovery_book_;
  MailboxTask mailbox_;  // last: its rounds use everything above, so it stops first
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PERSON_CONTEXT_H_

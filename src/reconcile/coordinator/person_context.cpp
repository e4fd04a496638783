/*
 * Keeps what one person's open vaults share. The folder and default-node functions are immutable
 * objects behind atomic shared pointers, so readers call them without a lock while another thread
 * swaps them. The vault list sits under the person lock. Recovery publishing has its own mutex and
 * a queue of folders, drained by one thread that the first ask starts.
 */
#include "reconcile/coordinator/person_context.h"

#include <algorithm>
#include <cassert>

#include "base/path.h"

namespace tavry::reconcile {

PersonContext::PersonContext(std::string dir) {
  SetIdentityDir([dir = std::move(dir)] { return base::Result<std::string>(dir); });
}

PersonContext::DirFunc PersonContext::SetIdentityDir(DirFunc dir) {
  std::shared_ptr<const DirFunc> next;
  if (dir) next = std::make_shared<const DirFunc>(std::move(dir));
  std::shared_ptr<const DirFunc> before = dir_.exchange(std::move(next));
  return before ? *before : DirFunc();
}

base::Result<std::string> PersonContext::IdentityDir() const {
  // This local pointer keeps the function alive through the call below, even if SetIdentityDir
  // replaces it meanwhile.
  std::shared_ptr<const DirFunc> dir = dir_.load();
  if (!dir) return ErrNoIdentityFolder;
  return (*dir)();
}

base::Result<std::string> PersonContext::RootPath() const {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, IdentityDir());
  if (dir.empty()) return ErrNoIdentityFolder;
  return base::JoinPath(dir, "user.json");
}

PersonContext::~PersonContext() {
  // A mailbox round may publish, which asks the publisher below for work.
  mailbox_.Stop();
  // Declared outside the locked block so that its destructor, which requests stop and joins, runs
  // after publish_mu_ is released. PublishLoop needs that mutex to return, so joining under it
  // would deadlock.
  std::jthread publisher;
  {
    base::MutexLock lock(publish_mu_);
    publisher = std::move(publisher_);
  }
}

DefaultNodeFunc PersonContext::SetDefaultNode(DefaultNodeFunc node) {
  std::shared_ptr<const DefaultNodeFunc> next;
  if (node) next = std::make_shared<const DefaultNodeFunc>(std::move(node));
  std::shared_ptr<const DefaultNodeFunc> before = default_node_.exchange(std::move(next));
  return before ? *before : DefaultNodeFunc();
}

DefaultNodeFunc PersonContext::DefaultNodeHook() const {
  std::shared_ptr<const DefaultNodeFunc> node = default_node_.load();
  return node ? *node : DefaultNodeFunc();
}

void PersonContext::PublishRecoverySoon(const std::string& dir) {
  if (!hooks_.publish_recovery) return;
  base::MutexLock lock(publish_mu_);
  if (std::find(publish_waiting_.begin(), publish_waiting_.end(), dir) == publish_waiting_.end()) {
    publish_waiting_.push_back(dir);
  }
  if (!publisher_.joinable()) {
    publisher_ = std::jthread([this](std::stop_token stop) { PublishLoop(std::move(stop)); });
  }
  publish_cv_.NotifyAll();
}

void PersonContext::PublishLoop(std::stop_token stop) {
  base::MutexLock lock(publish_mu_);
  for (;;) {
    if (!publish_cv_.Wait(lock, stop, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(publish_mu_) {
          return !publish_waiting_.empty();
        })) {
      return;
    }
    // Taken off the queue before its hook runs: a second ask for the same folder during that run
    // queues one more run, and a third finds it already waiting and adds nothing.
    const std::string dir = publish_waiting_.front();
    publish_waiting_.erase(publish_waiting_.begin());
    lock.Unlock();
    hooks_.publish_recovery(dir);
    lock.Lock();
  }
}

PersonContext::Lock::Lock(PersonContext& person) : person_(person) {
  // The check needs no lock: each thread stores only its own id, so a match means that this thread
  // is the holder.
  assert(person.holder_.load() != std::this_thread::get_id() &&
         "the person lock is not reentrant: an edit of the set took it again");
  person.person_mu_.Lock();
  person.holder_.store(std::this_thread::get_id());
}

PersonContext::Lock::~Lock() {
  // Cleared before the unlock; afterwards it could erase the id that the next holder has just
  // stored.
  person_.holder_.store(std::thread::id());
  person_.person_mu_.Unlock();
}

void PersonContext::AddOpen(Coordinator* vault) {
  Lock lock(*this);
  if (std::find(open_.begin(), open_.end(), vault) == open_.end()) open_.push_back(vault);
}

void PersonContext::RemoveOpen(Coordinator* vault) {
  Lock lock(*this);
  std::erase(open_, vault);
}

std::vector<Coordinator*> PersonContext::OpenCoordinators() {
  Lock lock(*this);
  return open_;
}

}  // namespace tavry::reconcile

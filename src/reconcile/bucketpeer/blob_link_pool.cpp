/*
 * Lends out the single idle link by moving it from `idle_` to the caller, so a second caller
 * meanwhile finds the pool empty. Hold goes through Take, and Release sends a live link on to
 * Keep, which puts it back. Pointers change hands under `mu_`; closing, marking and dialling wait
 * until the locked scope has ended, so a slow node does not hold up other threads. Redial works on
 * the hold alone.
 */
#include "reconcile/bucketpeer/blob_link_pool.h"

#include <utility>

namespace tavry::reconcile {

namespace {

void CloseLink(const std::shared_ptr<BlobLink>& link) {
  if (link != nullptr) (void)link->Close();
}

}  // namespace

base::Result<BlobLinkPool::Taken> BlobLinkPool::Take(const std::string& url) {
  std::shared_ptr<BlobLink> idle;
  {
    base::MutexLock lock(mu_);
    idle = std::move(idle_);
  }
  if (idle != nullptr && idle->url() == url) {
    idle->MarkProbe();
    return Taken{std::move(idle), true};
  }
  CloseLink(idle);
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<BlobLink> dialled, dial_(url));
  return Taken{std::move(dialled), false};
}

HeldBlobLink BlobLinkPool::Hold(const std::string& url) {
  base::Result<Taken> taken = Take(url);
  if (!taken.ok()) return {};
  return HeldBlobLink{std::move(taken->link), taken->kept, false};
}

std::optional<HeldBlobLink> BlobLinkPool::Try(const std::string& url) {
  std::shared_ptr<BlobLink> idle;
  {
    base::MutexLock lock(mu_);
    // The address is compared before the move, so a miss leaves the link idle; Take empties the
    // pool either way.
    if (idle_ == nullptr || idle_->url() != url) return std::nullopt;
    idle = std::move(idle_);
  }
  // A push after a commit may find the link gone stale as much as a round does.
  idle->MarkProbe();
  return HeldBlobLink{std::move(idle), true, false};
}

void BlobLinkPool::Release(HeldBlobLink held) {
  if (held.link == nullptr) return;
  if (held.dead) {
    CloseLink(held.link);
    return;
  }
  Keep(std::move(held.link), false);
}

void BlobLinkPool::Keep(std::shared_ptr<BlobLink> link, bool failed) {
  if (link == nullptr) return;
  if (failed) {
    CloseLink(link);
    return;
  }
  std::shared_ptr<BlobLink> replaced;
  {
    base::MutexLock lock(mu_);
    replaced = std::exchange(idle_, link);
  }
  // `link` was copied, not moved, into `idle_`, so it can still be compared: offering back the
  // link that already idles must not close it.
  if (replaced != link) CloseLink(replaced);
}

void BlobLinkPool::Close() {
  std::shared_ptr<BlobLink> idle;
  {
    base::MutexLock lock(mu_);
    idle = std::move(idle_);
  }
  CloseLink(idle);
}

bool BlobLinkPool::Redial(HeldBlobLink& held, const std::string& url) {
  CloseLink(held.link);
  held.link = nullptr;
  held.kept = false;
  base::Result<std::shared_ptr<BlobLink>> dialled = dial_(url);
  if (!dialled.ok()) {
    held.dead = true;
    return false;
  }
  held.link = *std::move(dialled);
  held.dead = false;
  return true;
}

}  // namespace tavry::reconcile

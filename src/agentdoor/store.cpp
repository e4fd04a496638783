/*
 * Keeps the approved connections in a vector behind one mutex and writes the whole list to the
 * file at each save. Add, Update and Remove change the list first, call SaveLocked under the same
 * lock, and put the list back when that fails. Touch alone lets memory run ahead of the file.
 * Resolve finds a connection by its token's hash, as the token itself is not kept.
 */
#include "agentdoor/store.h"

#include <algorithm>
#include <utility>

#include "agentdoor/errors.h"
#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry::agentdoor {

Store::Store(std::string path, Options options)
    : path_(std::move(path)),
      clock_(options.clock ? std::move(options.clock) : Clock(base::NowUnixMillis)),
      random_(options.random ? std::move(options.random) : SystemRandom()) {}

base::Result<std::unique_ptr<Store>> Store::Open(std::string path, Options options) {
  std::unique_ptr<Store> store(new Store(std::move(path), std::move(options)));
  auto text = base::ReadFile(store->path_);
  if (!text.ok()) {
    if (base::Is(text.error(), base::ErrNotExist)) return store;
    return text.error();
  }
  TAVRY_ASSIGN_OR_RETURN(auto list, DecodeConnections(*text));
  // No other thread has the store yet; the lock is taken because `list_` is declared as guarded by
  // `mu_`.
  base::MutexLock lock(store->mu_);
  store->list_ = std::move(list);
  lock.Unlock();
  return store;
}

base::Result<void> Store::SaveLocked() const {
  // Encoding comes before any disk work, so an encoding error leaves folder and file untouched.
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, EncodeConnections(list_));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path_), 0700));
  return atomicfile::WriteFile(path_, bytes, 0600);
}

Connection* Store::FindLocked(std::string_view id) {
  for (Connection& c : list_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

base::Result<Added> Store::Add(Connection c) {
  TAVRY_ASSIGN_OR_RETURN(std::string token, MintToken(random_));
  TAVRY_ASSIGN_OR_RETURN(c.id, RandomHex(random_, 8));
  int64_t now = clock_();
  c.token_hash = HashToken(token);
  c.created = now;
  // One chain, so that a negative value turned into 0 (never expires) is not then given the 90
  // days meant for 0.
  if (c.expires == 0) {
    c.expires = now + kDefaultLifetimeMs;
  } else if (c.expires < 0) {
    c.expires = 0;
  }
  base::MutexLock lock(mu_);
  list_.push_back(c);
  if (auto saved = SaveLocked(); !saved.ok()) {
    list_.pop_back();
    return saved.error();
  }
  return Added{std::move(c), std::move(token)};
}

Resolved Store::Resolve(std::string_view token) const {
  if (token.size() < kTokenPrefix.size() || !token.starts_with(kTokenPrefix)) {
    return {{}, ErrUnknownToken};
  }
  std::string hash = HashToken(token);
  base::MutexLock lock(mu_);
  for (const Connection& c : list_) {
    if (!SameHash(hash, c.token_hash)) continue;
    // A refused connection goes back together with the error, so the caller can tell whose token
    // it was.
    if (c.paused) return {c, ErrPaused};
    if (c.ExpiredAt(clock_())) return {c, ErrExpired};
    return {c, std::nullopt};
  }
  return {{}, ErrUnknownToken};
}

base::Result<Connection> Store::Get(std::string_view id) const {
  base::MutexLock lock(mu_);
  for (const Connection& c : list_) {
    if (c.id == id) return c;
  }
  return ErrNoSuchConnection;
}

base::Result<Connection> Store::Update(std::string_view id,
                                       const std::function<void(Connection&)>& change) {
  base::MutexLock lock(mu_);
  Connection* c = FindLocked(id);
  if (c == nullptr) return ErrNoSuchConnection;
  Connection before = *c;
  change(*c);
  c->id = before.id;
  c->token_hash = before.token_hash;
  c->created = before.created;
  if (auto saved = SaveLocked(); !saved.ok()) {
    *c = std::move(before);
    return saved.error();
  }
  return *c;
}

base::Result<Connection> Store::SetExpiry(std::string_view id, int64_t expires) {
  // Unlike in Add, 0 is stored as it is: it means never, and -5 becomes 0 too.
  return Update(id, [expires](Connection& c) { c.expires = std::max<int64_t>(expires, 0); });
}

base::Result<void> Store::Remove(std::string_view id) {
  base::MutexLock lock(mu_);
  auto it =
      std::find_if(list_.begin(), list_.end(), [&](const Connection& c) { return c.id == id; });
  if (it == list_.end()) return ErrNoSuchConnection;
  // The whole list is copied because erasing shifts the later entries; putting it back also
  // restores the order.
  std::vector<Connection> old = list_;
  list_.erase(it);
  if (auto saved = SaveLocked(); !saved.ok()) {
    list_ = std::move(old);
    return saved.error();
  }
  return base::Ok();
}

void Store::Touch(std::string_view id) {
  base::MutexLock lock(mu_);
  Connection* c = FindLocked(id);
  if (c == nullptr) return;
  int64_t previous = c->last_used;
  int64_t now = clock_();
  c->last_used = now;
  // The gap is counted from the last use in memory, not from the last save, so calls 30 seconds
  // apart save only the first. An unsaved time reaches the file with the next successful save of
  // any change.
  if (previous == 0 || now - previous > kTouchSaveGapMs) (void)SaveLocked();
}

std::vector<Connection> Store::List() const {
  base::MutexLock lock(mu_);
  std::vector<Connection> out = list_;
  lock.Unlock();
  // Sorted after the unlock, on the private copy.
  std::stable_sort(out.begin(), out.end(),
                   [](const Connection& a, const Connection& b) { return a.created > b.created; });
  return out;
}

bool Store::Live() const {
  base::MutexLock lock(mu_);
  int64_t now = clock_();
  return std::any_of(list_.begin(), list_.end(),
                     [now](const Connection& c) { return c.LiveAt(now); });
}

}  // namespace tavry::agentdoor

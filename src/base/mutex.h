// Locks the compiler can check. A member declared `int n_ ABSL_GUARDED_BY(mu_);` is read and
// written only while `mu_` is held, and clang's -Wthread-safety names every place that is not;
// a function that expects its caller to hold the lock says so with
// ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_). The standard types are invisible to the analysis, so the
// code locks through these instead, at the same cost: each holds the standard one.
//
//   base::Mutex mu_;
//   base::CondVar changed_;
//   int n_ ABSL_GUARDED_BY(mu_) = 0;
//
//   void Bump() {
//     base::MutexLock lock(mu_);
//     ++n_;
//     changed_.NotifyAll();
//   }
//   void AwaitPositive() {
//     base::MutexLock lock(mu_);
//     changed_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return n_ > 0; });
//   }
//
// A lambda is analysed as a function of its own: one that runs under the lock says so as above.
// Thread safety: these are the locks; the usual rules of std::mutex and std::shared_mutex hold
// (never locked twice by one thread, unlocked by the thread that locked).
#pragma once

#include <absl/base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <utility>

namespace tavry::base {

class ABSL_LOCKABLE Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ABSL_EXCLUSIVE_LOCK_FUNCTION() { mu_.lock(); }
  void Unlock() ABSL_UNLOCK_FUNCTION() { mu_.unlock(); }
  bool TryLock() ABSL_EXCLUSIVE_TRYLOCK_FUNCTION(true) { return mu_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mu_;
};

namespace internal {
template <class Cv>
class CondVarWaits;
}  // namespace internal

// Holds a Mutex from construction to destruction; Unlock and Lock open a stretch in between
// that runs without it (a callback, a blocking call).
class ABSL_SCOPED_LOCKABLE MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ABSL_EXCLUSIVE_LOCK_FUNCTION(mu) : lock_(mu.mu_) {}
  ~MutexLock() ABSL_UNLOCK_FUNCTION() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() ABSL_UNLOCK_FUNCTION() { lock_.unlock(); }
  void Lock() ABSL_EXCLUSIVE_LOCK_FUNCTION() { lock_.lock(); }

 private:
  template <class Cv>
  friend class internal::CondVarWaits;
  friend class StopCondVar;
  std::unique_lock<std::mutex> lock_;
};

namespace internal {

// The waits both condition variables share; Cv is the standard one held.
template <class Cv>
class CondVarWaits {
 public:
  void Wait(MutexLock& lock) { cv_.wait(lock.lock_); }
  template <class Pred>
  void Wait(MutexLock& lock, Pred pred) {
    cv_.wait(lock.lock_, std::move(pred));
  }
  template <class Rep, class Period, class Pred>
  bool WaitFor(MutexLock& lock, std::chrono::duration<Rep, Period> d, Pred pred) {
    return cv_.wait_for(lock.lock_, d, std::move(pred));
  }
  template <class Clock, class Duration, class Pred>
  bool WaitUntil(MutexLock& lock, std::chrono::time_point<Clock, Duration> t, Pred pred) {
    return cv_.wait_until(lock.lock_, t, std::move(pred));
  }
  // False when the time ran out (a spurious wake-up returns true, as with the standard one).
  template <class Rep, class Period>
  bool WaitFor(MutexLock& lock, std::chrono::duration<Rep, Period> d) {
    return cv_.wait_for(lock.lock_, d) == std::cv_status::no_timeout;
  }
  template <class Clock, class Duration>
  bool WaitUntil(MutexLock& lock, std::chrono::time_point<Clock, Duration> t) {
    return cv_.wait_until(lock.lock_, t) == std::cv_status::no_timeout;
  }

  void NotifyOne() noexcept { cv_.notify_one(); }
  void NotifyAll() noexcept { cv_.notify_all(); }

 protected:
  Cv cv_;
};

}  // namespace internal

// A condition variable over a MutexLock. The waits with a predicate return once it holds (the
// timed ones: false when the time ran out first); the predicate runs under the lock.
class CondVar : public internal::CondVarWaits<std::condition_variable> {};

// A CondVar whose waits may also end once a std::stop_token is asked to stop: those return
// false then, as when the time ran out.
class StopCondVar : public internal::CondVarWaits<std::condition_variable_any> {
 public:
  using CondVarWaits::Wait;
  using CondVarWaits::WaitFor;
  using CondVarWaits::WaitUntil;

  template <class Pred>
  bool Wait(MutexLock& lock, std::stop_token stop, Pred pred) {
    return cv_.wait(lock.lock_, std::move(stop), std::move(pred));
  }
  template <class Rep, class Period, class Pred>
  bool WaitFor(MutexLock& lock, std::stop_token stop, std::chrono::duration<Rep, Period> d,
               Pred pred) {
    return cv_.wait_for(lock.lock_, std::move(stop), d, std::move(pred));
  }
  template <class Clock, class Duration, class Pred>
  bool WaitUntil(MutexLock& lock, std::stop_token stop, std::chrono::time_point<Clock, Duration> t,
                 Pred pred) {
    return cv_.wait_until(lock.lock_, std::move(stop), t, std::move(pred));
  }
};

// A lock many readers may share while no writer holds it.
class ABSL_LOCKABLE SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void Lock() ABSL_EXCLUSIVE_LOCK_FUNCTION() { mu_.lock(); }
  void Unlock() ABSL_UNLOCK_FUNCTION() { mu_.unlock(); }
  void LockShared() ABSL_SHARED_LOCK_FUNCTION() { mu_.lock_shared(); }
  void UnlockShared() ABSL_UNLOCK_FUNCTION() { mu_.unlock_shared(); }

 private:
  friend class WriterLock;
  friend class ReaderLock;
  std::shared_mutex mu_;
};

// Holds a SharedMutex alone; Unlock and Lock as with MutexLock.
class ABSL_SCOPED_LOCKABLE WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu) ABSL_EXCLUSIVE_LOCK_FUNCTION(mu) : lock_(mu.mu_) {}
  ~WriterLock() ABSL_UNLOCK_FUNCTION() {}
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  void Unlock() ABSL_UNLOCK_FUNCTION() { lock_.unlock(); }
  void Lock() ABSL_EXCLUSIVE_LOCK_FUNCTION() { lock_.lock(); }

 private:
  std::unique_lock<std::shared_mutex> lock_;
};

// Holds a SharedMutex beside other readers; Unlock and Lock as with MutexLock.
class ABSL_SCOPED_LOCKABLE ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mu) ABSL_SHARED_LOCK_FUNCTION(mu) : lock_(mu.mu_) {}
  ~ReaderLock() ABSL_UNLOCK_FUNCTION() {}
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

  void Unlock() ABSL_UNLOCK_FUNCTION() { lock_.unlock(); }
  void Lock() ABSL_SHARED_LOCK_FUNCTION() { lock_.lock(); }

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace tavry::base

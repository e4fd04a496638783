// The counted background handlers of an open vault: the tasks its close waits for. Once the close
// began no handler is admitted, and the close waits until every admitted one has ended.
//
//   handlers.Start([&] { Backfill(); });   // on a task of its own; nothing once closing
//   handlers.BeginClose();                 // Closing() from now on
//   handlers.WaitIdle();                   // every admitted handler has ended
//
// Thread safety: every method may be called from any thread; the count is guarded by one lock,
// never held while a handler runs.
#ifndef TAVRY_RECONCILE_COORDINATOR_BACKGROUND_HANDLERS_H_
#define TAVRY_RECONCILE_COORDINATOR_BACKGROUND_HANDLERS_H_

#include <functional>
#include <stop_token>

#include "base/mutex.h"

namespace tavry::reconcile {

class BackgroundHandlers {
 public:
  BackgroundHandlers() = default;
  BackgroundHandlers(const BackgroundHandlers&) = delete;
  BackgroundHandlers& operator=(const BackgroundHandlers&) = delete;

  // Starts `fn` on a task of its own, counted; nothing (and false) once the close began.
  bool Start(std::function<void()> fn);
  // Runs `fn` here, counted the same way; false without running it once the close began.
  bool Run(const std::function<void()>& fn);
  bool Closing() const { return stop_.stop_requested(); }
  // Cancelled when the close begins: for waits and long passes that must end with the vault.
  std::stop_token Token() const { return stop_.get_token(); }
  // Admits no further handler.
  void BeginClose();
  // Waits until every admitted handler has ended.
  void WaitIdle();

 private:
  void Done();

  mutable base::Mutex mu_;
  std::stop_source stop_;  // requested under mu_
  base::CondVar done_;
  int running_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_BACKGROUND_HANDLERS_H_

// Work handed to the main loop by one owner, which can take back whatever has not run yet.
//
// The main context outlives any one application (tests run several in turn; a program's last
// messages can still be in flight as it shuts down), so work that holds its owner must not be
// left there once the owner goes. Close drops every piece still waiting, on the spot: what each
// holds is released then (a waiter's promise is broken rather than kept forever), and work posted
// afterwards is dropped as it arrives.
//
// Thread safety: Post from any thread; Close on the thread that runs the main context, which is
// also where posted work runs, so a piece never runs while or after Close drops it.
#ifndef TAVRY_APPSHELL_MAIN_QUEUE_H_
#define TAVRY_APPSHELL_MAIN_QUEUE_H_

#include <glib.h>

#include <functional>
#include <memory>
#include <set>

#include "base/mutex.h"

namespace tavry::appshell {

class MainQueue {
 public:
  MainQueue() : state_(std::make_shared<State>()) {}
  ~MainQueue() { Close(); }
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Runs `f` on the main context's thread, unless the queue is closed first.
  void Post(std::function<void()> f);
  // Drops what has not run and refuses what comes. Idempotent.
  void Close();

 private:
  // Shared with each piece in flight, whose release may come after the queue has gone.
  struct State {
    base::Mutex mu;
    bool closed ABSL_GUARDED_BY(mu) = false;
    std::set<GSource*> pending ABSL_GUARDED_BY(mu);
  };
  struct Piece;
  static gboolean RunPiece(gpointer piece);
  static void ReleasePiece(gpointer piece);

  std::shared_ptr<State> state_;
};

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_MAIN_QUEUE_H_

#include "appshell/main_queue.h"

#include <utility>
#include <vector>

namespace tavry::appshell {

struct MainQueue::Piece {
  std::shared_ptr<State> state;
  std::function<void()> f;
  GSource* source = nullptr;
};

gboolean MainQueue::RunPiece(gpointer piece) {
  static_cast<Piece*>(piece)->f();
  return G_SOURCE_REMOVE;
}

// GLib calls this without its context's lock, once the source is done with, run or dropped.
void MainQueue::ReleasePiece(gpointer piece) {
  std::unique_ptr<Piece> p(static_cast<Piece*>(piece));
  base::MutexLock lock(p->state->mu);
  p->state->pending.erase(p->source);
}

void MainQueue::Post(std::function<void()> f) {
  auto* piece = new Piece{state_, std::move(f)};
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunPiece, piece, ReleasePiece);
  piece->source = source;
  {
    base::MutexLock lock(state_->mu);
    if (!state_->closed) {
      // Attached under the lock, so Close sees every source it may have to drop.
      state_->pending.insert(source);
      g_source_attach(source, nullptr);
    }
  }
  // The context holds an attached source; an unattached one goes here with its piece.
  g_source_unref(source);
}

void MainQueue::Close() {
  std::vector<GSource*> dropped;
  {
    base::MutexLock lock(state_->mu);
    state_->closed = true;
    for (GSource* s : state_->pending) dropped.push_back(g_source_ref(s));
    state_->pending.clear();
  }
  // Outside the lock: each release takes it.
  for (GSource* s : dropped) {
    g_source_destroy(s);
    g_source_unref(s);
  }
}

}  // namespace tavry::appshell

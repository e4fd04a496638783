/*
 * Runs closures on one thread that owns a private GLib context: Post queues a heap copy that
 * RunPosted runs and frees, and Invoke adds a promise to wait for it.
 */
#include "desktop/bus_loop.h"

#include <future>
#include <memory>

namespace tavry::desktop {
namespace {

gboolean RunPosted(gpointer data) {
  std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
  (*f)();
  return G_SOURCE_REMOVE;
}

}  // namespace

BusLoop::BusLoop() : ctx_(g_main_context_new()), loop_(g_main_loop_new(ctx_, FALSE)) {
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(ctx_);
    g_main_loop_run(loop_);
    // Sources finished while stopping may still hold calls; run them out before leaving.
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_);
  });
}

BusLoop::~BusLoop() {
  // Posted because a quit made before g_main_loop_run has started would be lost, and the join
  // would then never return.
  Post([this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(ctx_);
}

void BusLoop::Invoke(const std::function<void()>& f) {
  // Waiting here would block the very thread that has to run the closure.
  if (g_main_context_is_owner(ctx_)) {
    f();
    return;
  }
  std::promise<void> done;
  Post([&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

void BusLoop::Post(std::function<void()> f) {
  g_main_context_invoke_full(ctx_, G_PRIORITY_DEFAULT, RunPosted,
                             new std::function<void()>(std::move(f)), nullptr);
}

}  // namespace tavry::desktop

#include "tavry/host/view_state_saves.h"

#include <utility>

#include "base/log.h"
#include "base/mutex.h"

namespace tavry {

ViewStateSaves& ViewStateSaves::Get() {
  static ViewStateSaves* saves = new ViewStateSaves();  // never destroyed: tasks may outlive main
  return *saves;
}

void ViewStateSaves::Save(const std::shared_ptr<reconcile::Coordinator>& c, const std::string& rel,
                          const std::string& kind, Write write) {
  Key key{c->Root() + "\n" + rel, kind};
  {
    base::MutexLock lock(mu_);
    auto it = pending_.find(key);
    // A task of this coordinator is queued or writing: it writes the newest value after its own.
    if (it != pending_.end() && it->second.owner.lock() == c) {
      it->second.write = std::move(write);
      return;
    }
    // Otherwise a new task; an entry left by a coordinator that closed before its task ran is
    // replaced, and that task, should it still run, finds the entry no longer its own.
    pending_[key] = Pending{c, std::move(write)};
  }
  // The raw pointer is safe: the coordinator's close waits for its counted tasks.
  c->Background([this, raw = c.get(), key] { Run(raw, key); });
}

void ViewStateSaves::Run(reconcile::Coordinator* c, const Key& key) {
  for (;;) {
    Write write;
    {
      base::MutexLock lock(mu_);
      auto it = pending_.find(key);
      if (it == pending_.end() || it->second.owner.lock().get() != c) return;
      // The entry stays while its value is written, so that a newer save waits for this task
      // rather than racing it with a task of its own.
      if (!it->second.write) {
        pending_.erase(it);
        return;
      }
      write = std::exchange(it->second.write, nullptr);
    }
    if (auto done = write(*c); !done.ok()) {
      base::Logf("[sync] {}: {}", key.second, done.error().Text());
    }
  }
}

}  // namespace tavry

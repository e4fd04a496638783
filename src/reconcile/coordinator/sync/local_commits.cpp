// What a local commit sets going: the journal's entry, a push of the committed chunks, the carry
// of the change to the live peers, and, once the push attempt ended, a poke for the devices
// without a live session and the news that names the note to the live sessions once its chunks
// left for the node. Each goes through a throttler of its own, so a burst of commits gives one
// run at once and one more at the end of the interval. The poke waits for the push: a device
// poked before the chunks reached the node would find nothing there and then wait for its next
// periodic round.
#include "base/mutex.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::reconcile {

void NodeSync::NoteCommitted(const vsync::NoteID& note) {
  cx_.cloud.NotifyLocalCommit(note);
  rounds_->seams().committed(note);
  // Owed before the push is asked for: a push that ends at once still names the note and pokes.
  {
    base::MutexLock guard(news_mu_);
    pending_news_.insert(note);
    pending_carry_.insert(note);
  }
  poke_owed_ = true;
  PushCommittedSoon();
  news_throttle_.Request(pacing_.Pace()->news_send, [this] { Carry(); });
}

void NodeSync::Carry() {
  if (cx_.Closing()) return;
  std::vector<vsync::NoteID> notes;
  {
    base::MutexLock guard(news_mu_);
    notes.assign(pending_carry_.begin(), pending_carry_.end());
    pending_carry_.clear();
  }
  if (!notes.empty()) rounds_->seams().carry(notes);
}

void NodeSync::PokeSoon() {
  if (poke_owed_.exchange(false)) {
    poke_throttle_.Request(pacing_.Pace()->poke_send, [this] { Poke(); });
  }
}

void NodeSync::Poke() {
  if (cx_.Closing()) return;
  rounds_->seams().poke();
}

void NodeSync::NameNewsSoon() {
  {
    base::MutexLock guard(news_mu_);
    if (pending_news_.empty()) return;
  }
  name_throttle_.Request(pacing_.Pace()->news_send, [this] { TellNews(); });
}

void NodeSync::TellNews() {
  if (cx_.Closing()) return;
  const bool no_node = cx_.cloud.CloudURL().empty();
  const std::vector<vsync::ChunkKey> unsent =
      no_node ? std::vector<vsync::ChunkKey>{} : cx_.docs->unsent().UnsentKeys();
  std::set<vsync::NoteID> owed;
  for (const vsync::ChunkKey& key : unsent) owed.insert(key.note);
  std::vector<vsync::NoteID> news;
  {
    base::MutexLock guard(news_mu_);
    for (auto it = pending_news_.begin(); it != pending_news_.end();) {
      if (owed.count(*it)) {
        ++it;
        continue;
      }
      news.push_back(*it);
      it = pending_news_.erase(it);
    }
  }
  if (!news.empty()) news_hook_(news);
}

}  // namespace tavry::reconcile

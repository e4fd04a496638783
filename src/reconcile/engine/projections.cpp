/*
 * Keeps each note's last projection in memory in front of its slot in the store. A write normally
 * reaches the slot first and memory second, so a failure leaves both as they were; during a hold
 * it reaches memory first and its encoded frame waits for the outermost StoreHeld. Reads fill
 * memory from the slot on first use, and remember a miss as well.
 */
#include "reconcile/engine/projections.h"

#include <vector>

#include "base/crypto.h"
#include "base/error_list.h"
#include "base/log.h"
#include "base/worker_pool.h"
#include "canvas/svg.h"

namespace tavry::reconcile {

Projected ProjectedOf(const Projection& p, std::string svg) {
  // For a plain note the body is the text and a passed `svg` is ignored.
  if (!p.board) {
    svg = p.body;
  } else if (svg.empty()) {
    svg = canvas::Marshal(p.board->elements, p.board->header);
  }
  return Projected{p.record.heads, p.record.head, std::move(svg), p.record.deleted, p.record.path};
}

base::Result<void> ProjectionCache::Write(const Projection& p, std::string svg,
                                          const vsync::NoteID& note) {
  {
    base::MutexLock guard(mu_);
    if (holds_ > 0) {
      // A later write of the same note replaces this frame, so a note written three times during a
      // hold costs one store.
      TAVRY_ASSIGN_OR_RETURN(held_[note], EncodeProjection(p));
      by_note_[note] = ProjectedOf(p, std::move(svg));
      return base::Ok();
    }
  }
  TAVRY_RETURN_IF_ERROR(WriteProjection(*store_, p, note));
  // Built before the lock is taken, so that drawing a large board does not block readers.
  Projected projected = ProjectedOf(p, std::move(svg));
  base::MutexLock guard(mu_);
  by_note_[note] = std::move(projected);
  return base::Ok();
}

std::optional<Projected> ProjectionCache::Get(const vsync::NoteID& note) const {
  base::MutexLock guard(mu_);
  auto it = by_note_.find(note);
  if (it == by_note_.end()) {
    std::optional<Projected> read;
    if (auto frame = store_->slots().Projection(note); frame.ok()) {
      auto decoded = DecodeProjection(
          std::string_view(reinterpret_cast<const char*>(frame->data()), frame->size()));
      if (decoded.ok()) {
        read = ProjectedOf(*decoded, "");
      } else {
        // Rebuilt from the note at its next write; until then it reads as none.
        base::Logf("[notes] the projection of {} does not read: {}", vsync::ShortHex(note),
                   decoded.error().Text());
      }
    }
    it = by_note_.emplace(note, std::move(read)).first;
  }
  const std::optional<Projected>& p = it->second;
  // Such an entry stays cached but reads as none.
  if (!p || p->deleted || p->heads.empty()) return std::nullopt;
  return p;
}

void ProjectionCache::Drop(const vsync::NoteID& note) {
  base::MutexLock guard(mu_);
  // Without this a held frame would put the projection back at StoreHeld.
  held_.erase(note);
  by_note_[note] = std::nullopt;
  (void)store_->slots().DropProjection(note);
}

void ProjectionCache::Hold() {
  base::MutexLock guard(mu_);
  ++holds_;
}

base::Result<void> ProjectionCache::StoreHeld() {
  base::MutexLock guard(mu_);
  // After two Holds the first StoreHeld goes from 2 to 1 and returns; the second reaches 0 and
  // stores. Without a Hold it does nothing.
  if (holds_ == 0 || --holds_ > 0) return base::Ok();
  std::vector<std::pair<vsync::NoteID, std::string>> frames(std::make_move_iterator(held_.begin()),
                                                            std::make_move_iterator(held_.end()));
  held_.clear();
  // Kept locked throughout: a Get that reads a slot meanwhile would read the one replaced.
  std::vector<base::Result<void>> stored(frames.size(), base::Ok());
  // Each task writes its own element of `stored`, so the results need no lock; errors are gathered
  // afterwards on this thread.
  base::ParallelFor(frames.size(), [&](size_t i) {
    stored[i] = store_->slots().PutProjection(base::Bytes(frames[i].second), frames[i].first);
  });
  base::ErrorList failures;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (stored[i].ok()) continue;
    // Read again from the slot, which still holds the projection before.
    by_note_.erase(frames[i].first);
    failures.Add(vsync::ShortHex(frames[i].first), stored[i].error());
  }
  return failures.Joined();
}

}  // namespace tavry::reconcile

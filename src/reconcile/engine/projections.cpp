#include "reconcile/engine/projections.h"

#include "base/log.h"
#include "canvas/svg.h"

namespace tavry::reconcile {

Projected ProjectedOf(const Projection& p, std::string svg) {
  if (!p.board) {
    svg = p.body;
  } else if (svg.empty()) {
    svg = canvas::Marshal(p.board->elements, p.board->header);
  }
  return Projected{p.record.heads, p.record.head, std::move(svg), p.record.deleted, p.record.path};
}

base::Result<void> ProjectionCache::Write(const Projection& p, std::string svg,
                                          const vsync::NoteID& note) {
  TAVRY_RETURN_IF_ERROR(WriteProjection(*store_, p, note));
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
  if (!p || p->deleted || p->heads.empty()) return std::nullopt;
  return p;
}

void ProjectionCache::Drop(const vsync::NoteID& note) {
  base::MutexLock guard(mu_);
  by_note_[note] = std::nullopt;
  (void)store_->slots().DropProjection(note);
}

}  // namespace tavry::reconcile

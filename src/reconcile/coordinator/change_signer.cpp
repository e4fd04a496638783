/*
 * Each call loads the current signer once and forwards to it, so a switch through SignAs counts
 * from the next call on.
 */
#include "reconcile/coordinator/change_signer.h"

namespace tavry::reconcile {

std::optional<vsync::UserID16> ChangeSigner::UserFor(const vsync::NoteID& note) const {
  std::optional<vsync::Attribution> a = signs_.load()->AttributionFor(note);
  if (!a) return std::nullopt;
  return a->user;
}

std::optional<vsync::Attribution> ChangeSigner::AttributionFor(const vsync::NoteID& note) const {
  std::optional<vsync::Attribution> a = signs_.load()->AttributionFor(note);
  // Set only when the signer answered, replacing any provenance it gave; UserFor skips this
  // lookup.
  if (a) a->prov = provs_.Of(note);
  return a;
}

vsync::Signature ChangeSigner::Sign(base::ByteSpan message, const vsync::NoteID& note) const {
  return signs_.load()->Sign(message, note);
}

}  // namespace tavry::reconcile

// What a note's own document knows of its attachments: the digests its text named, and a
// whiteboard's file embeds turned into asset references.
//
//   engine.attachments().ConvertWhiteboardAssets("Boards/Plan.md", lookup);
//
// Thread safety: any thread; each method takes the engine lock itself.
#ifndef TAVRY_RECONCILE_ENGINE_ATTACHMENTS_NOTE_ATTACHMENTS_H_
#define TAVRY_RECONCILE_ENGINE_ATTACHMENTS_NOTE_ATTACHMENTS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "reconcile/engine/engine_state.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

class NoteAttachments {
 public:
  // TODO(split): `engine` loads and commits the notes until those are parts of their own; the
  // files are written through its writing().
  NoteAttachments(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  NoteAttachments(const NoteAttachments&) = delete;
  NoteAttachments& operator=(const NoteAttachments&) = delete;

  // The reference (64 hex digits) of the attachment a vault path holds, if any.
  using RefLookup = std::function<std::optional<std::string>(const std::string& path)>;
  // Turns the whiteboard's file embeds (image sources, page tiles) that `lookup` knows into asset
  // references, commits and writes the board. Whether a source changed; ErrNoDocument; the
  // board's and the store's errors (a failed write comes after the commit).
  base::Result<bool> ConvertWhiteboardAssets(const std::string& rel, const RefLookup& lookup);
  // Records in the note's own document the digests it named (digest -> earliest Unix ms) and,
  // when given, the heads they were worked out through, then commits and writes the note's file.
  // Nothing is committed when the document holds all of it already. ErrReadOnly; the store's
  // errors.
  base::Result<void> RecordAssets(const std::map<std::string, int64_t>& assets,
                                  const std::optional<vsync::Heads>& heads,
                                  const vsync::NoteID& note);

 private:
  static std::string ConvertedSource(const std::string& board, std::string_view src,
                                     const RefLookup& lookup);

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_ATTACHMENTS_NOTE_ATTACHMENTS_H_

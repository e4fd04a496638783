// The documents open in the editors of this device: notes and whiteboards opened by path (or as
// ghosts of text no note holds yet), the editor's pushes, each run inside the note's editor turn
// so that pushes to one note and the other holders of its turn go one at a time, and the caret
// reported to the sessions once what the user sees is what was stored. The engine keeps the
// documents (live_doc.h); this is the vault's door to them.
//
//   auto opened = vault.live().OpenDoc("Projects/Plan.md");
//   auto pushed = vault.live().PushEdit(opened->handle, opened->text, "# Plan\n\nnew words\n");
//   vault.live().CloseDoc(opened->handle);
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_LIVE_DOCS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_LIVE_DOCS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/engine/live_doc.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;

class LiveDocs {
 public:
  // `cx` outlives the facet.
  explicit LiveDocs(VaultContext& cx) : cx_(cx) {}
  LiveDocs(const LiveDocs&) = delete;
  LiveDocs& operator=(const LiveDocs&) = delete;

  // ---- Notes in the text editor (the engine's, see live_doc.h) ----
  base::Result<Opened> OpenDoc(const std::string& rel);
  base::Result<Opened> OpenDocOrGhost(const std::string& rel, std::string_view text);
  base::Result<Opened> OpenDocOrGhostWithHead(const std::string& rel, std::string_view text,
                                              std::string_view head);
  base::Result<Opened> ReopenDoc(const std::string& rel, std::string_view shown);
  // The same for a note held here without a path (another vault's note shared with this one).
  base::Result<Opened> OpenDocByID(const vsync::NoteID& note);
  base::Result<Opened> ReopenDocByID(std::string_view shown, const vsync::NoteID& note);
  // The engine's push, with the note's editor turn held around it so that pushes to one note
  // and the other holders of its turn run one at a time.
  base::Result<Pushed> PushEdit(const std::string& handle, std::string_view base,
                                std::string_view text);
  // PushEdit with the editor's caret (code-point offsets), which the answer carries through the
  // merge (see Pushed); when the push left the editor's text as it was, the caret is reported to
  // the presence hook with the new version.
  base::Result<Pushed> PushEditAt(const std::string& handle, std::string_view base,
                                  std::string_view text, int64_t anchor, int64_t head);
  // The engine's push, for a caller that holds the note's editor turn already (inside
  // WithProvenance), which PushEdit would wait for.
  base::Result<Pushed> PushEditInTurn(const std::string& handle, std::string_view base,
                                      std::string_view text);
  void CloseDoc(const std::string& handle);
  void FlushProjections();
  // The handle's note (the zero id for a virtual handle); nothing for an unknown handle.
  std::optional<vsync::NoteID> NoteForHandle(const std::string& handle) const;
  // The body of a text note open here with its document loaded.
  std::optional<std::string> LiveBody(const vsync::NoteID& note) const;
  void SetWritesBodyless(bool on);

  // ---- Whiteboards in the board editor (see LiveNotes::OpenCanvas) ----
  base::Result<CanvasDoc> OpenCanvas(const std::string& rel);
  base::Result<CanvasDoc> OpenCanvasByID(const vsync::NoteID& note);
  base::Result<CanvasResult> PushCanvasOps(const std::string& handle, std::string_view base,
                                           const std::vector<canvas::Op>& ops);
  base::Result<CanvasDoc> ReadCanvas(const std::string& handle);

  // Told this person's caret in a note (anchor, head, version, note); set once by sync.
  using PresenceHook =
      std::function<void(int64_t, int64_t, const std::string&, const vsync::NoteID&)>;
  void SetPresenceHook(PresenceHook fn) { presence_.Set(std::move(fn)); }

 private:
  // The engine's push with the caret, in the note's editor turn.
  base::Result<Pushed> PushInTurn(const std::string& handle, std::string_view base,
                                  std::string_view text, int64_t anchor, int64_t head);

  VaultContext& cx_;
  AtomicHook<void(int64_t, int64_t, const std::string&, const vsync::NoteID&)> presence_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_LIVE_DOCS_H_

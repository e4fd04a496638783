// Whiteboard files edited on disk and note documents from other devices.
//
// First byte odd: the rest is an SVG file absorbed into a new board; the file text written from
// the document must read back as the same board (the map keeps what the file says). First byte
// even: the rest is a saved document; every reader of boards and comment threads must cope, and a
// reminted copy must read the same body, board and threads.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "notedoc/board.h"
#include "notedoc/comments.h"
#include "notedoc/note.h"
#include "notedoc/remint.h"

namespace {

using namespace tavry;

void CheckFile(std::string_view text) {
  crdt::Doc doc = notedoc::NewWhiteboard(crdt::ActorId{}, {}, "B.svg", false, {}, "").value();
  base::Result<bool> absorbed = notedoc::AbsorbCanvasText(doc, text, false);
  if (!absorbed.ok()) return;
  if (!notedoc::SyncCanvas(doc, false).ok()) abort();
  std::string file = notedoc::FileText(doc).value();
  // The body holds the file with its line ends made LF, as every note body does.
  if (notedoc::Body(doc).value() != notedoc::NormalizeText(file)) abort();
  // The writer may spell out what the file left implicit (a prose box's font size), so the file
  // as written can change the board once; from then on it is what the board reads.
  if (!notedoc::AbsorbCanvasText(doc, file, false).ok()) abort();
  if (!notedoc::SyncCanvas(doc, false).ok()) abort();
  if (notedoc::FileText(doc).value() != file) abort();
  base::Result<bool> again = notedoc::AbsorbCanvasText(doc, file, false);
  if (!again.ok() || *again) abort();
}

void CheckDocument(std::string_view in) {
  crdt::ByteView bytes(reinterpret_cast<const uint8_t*>(in.data()), in.size());
  base::Result<crdt::Doc> loaded = crdt::Doc::Load(bytes);
  if (!loaded.ok()) return;
  const crdt::Doc& doc = *loaded;
  (void)notedoc::FileText(doc);
  (void)notedoc::WantTitle(doc);
  std::vector<notedoc::Thread> threads = notedoc::Threads(doc);
  (void)notedoc::ThreadSpans(doc, threads);
  base::Result<crdt::Doc> copy = notedoc::Remint(crdt::ActorId{}, doc);
  if (!copy.ok()) return;
  if (notedoc::Threads(*copy).size() != threads.size()) abort();
  if (notedoc::CanvasFrom(*copy).elements != notedoc::CanvasFrom(doc).elements &&
      notedoc::HasCanvas(doc)) {
    abort();
  }
  if (notedoc::CanvasSchemaOf(doc) < 2 &&
      notedoc::Body(*copy).value() != notedoc::Body(doc).value()) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    CheckFile(in);
  } else {
    CheckDocument(in);
  }
  return 0;
}

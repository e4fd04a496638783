// Note files as other programs leave them: writing a note's id into one changes the front matter's
// id line or the SVG root tag and nothing else, the id reads back, and stamping again changes
// nothing; a file whose id is the user's own is left byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontmatter/block.h"
#include "reconcile/engine/note_head.h"
#include "vsync/ids/note_ids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry;
  if (size < 1) return 0;
  const std::string path = data[0] % 2 ? "n.svg" : "n.md";
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const vsync::NoteID id = {0x5e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

  const std::string stamped = reconcile::StampID(path, text, id);
  if (reconcile::StampID(path, stamped, id) != stamped) abort();
  const reconcile::FileParts parts = reconcile::HeadFromFile(path, stamped);
  if (!reconcile::WantsHeadStamp(path, text, id) && parts.id != id) {
    if (stamped != text) abort();
    return 0;
  }
  const bool has_root = text.find("<svg") != std::string_view::npos &&
                        text.find('>', text.find("<svg")) != std::string_view::npos;
  if (path == "n.svg") {
    // Left as it was: no root tag, one that already names the id, or one whose quotes do not
    // close (which a stamp would run into).
    if (stamped == text) return 0;
    if (!has_root) abort();
    if (parts.id != id) abort();
    // Taking the id out again leaves the text as it was without its own root ids.
    if (reconcile::WhiteboardID(stamped).first != reconcile::WhiteboardID(text).first) abort();
    return 0;
  }
  if (parts.id != id) abort();
  // Apart from the id line the block and the body are the ones the file had.
  auto before = frontmatter::Split(text);
  auto after = frontmatter::Split(stamped);
  if (after.body != before.body) abort();
  if (after.block.Without("id").Inner() != before.block.Without("id").Inner()) abort();
  return 0;
}

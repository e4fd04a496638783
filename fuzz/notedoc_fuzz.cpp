// Note documents from other devices and edited texts.
//
// First byte odd: the rest is two texts split at the first NUL; the splices between them must
// rebuild the second, and with the first byte's second bit set, a note made from the raw first
// text must absorb the raw second one, invalid bytes and all. First byte even: the rest is a saved
// document; every reader must cope, and its properties must be written as a block that reads back
// with the same keys in the same order (no stored entry may forge a key or break the block).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "frontmatter/block.h"
#include "notedoc/absorb.h"
#include "notedoc/assets.h"
#include "notedoc/folders.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "notedoc/settings.h"
#include "notedoc/splices.h"
#include "textdiff/diff.h"

namespace {

using namespace tavry;

void CheckSplices(std::string_view in, bool into_note) {
  size_t cut = in.find('\0');
  std::string_view old_text = in.substr(0, cut);
  std::string_view new_text = cut == std::string_view::npos ? "" : in.substr(cut + 1);
  std::string want = textdiff::ToUTF8(textdiff::ToCodePoints(new_text));
  std::string old_canon = textdiff::ToUTF8(textdiff::ToCodePoints(old_text));
  std::string got = notedoc::ApplySplices(old_canon, notedoc::ComputeSplices(old_canon, want));
  if (got != want) abort();
  if (!into_note) return;
  crdt::Doc doc = notedoc::New(notedoc::RandomActor(), old_text, "n.md", "").value();
  if (!notedoc::Absorb(doc, new_text).ok()) abort();
  if (notedoc::Body(doc).value() != base::ToValidUTF8(notedoc::NormalizeText(new_text))) abort();
}

void CheckDocument(std::string_view in) {
  crdt::ByteView bytes(reinterpret_cast<const uint8_t*>(in.data()), in.size());
  base::Result<crdt::Doc> loaded = crdt::Doc::Load(bytes);
  if (!loaded.ok()) return;
  const crdt::Doc& doc = *loaded;
  (void)notedoc::Folders(doc);
  (void)notedoc::Events(doc);
  (void)notedoc::VaultSettingKeys(doc);
  (void)notedoc::Purges(doc);
  (void)notedoc::NoteAssets(doc);
  (void)notedoc::NoteAssetsThrough(doc);
  (void)notedoc::DerivedEntries(doc);
  (void)notedoc::FileHead(doc);
  std::optional<frontmatter::Block> block = notedoc::PropsBlock(doc);
  if (!block) return;
  std::vector<std::string> keys;
  for (const notedoc::Prop& p : notedoc::PropsFrom(doc)) {
    if (!p.entry.key.empty()) keys.push_back(p.entry.key);
  }
  std::string text = block->Emit("");
  frontmatter::SplitResult again = frontmatter::Split(text);
  if (!again.block.present() || !again.body.empty()) abort();
  std::vector<std::string> read;
  for (const frontmatter::Entry& e : again.block.Entries()) {
    if (!e.key.empty()) read.push_back(e.key);
  }
  if (read != keys) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    CheckSplices(in, (data[0] & 2) != 0);
  } else {
    CheckDocument(in);
  }
  return 0;
}

#include <fmt/format.h>

#include "pdfrender/font/loaders.h"
#include "pdfrender/font/program.h"

namespace tavry::pdfrender::font {

namespace {

std::vector<uint16_t> BigEndian16(std::string_view bytes) {
  std::vector<uint16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) << 8 |
                                   static_cast<uint8_t>(bytes[2 * i + 1]));
  }
  return out;
}

void LoadCIDToGID(Font& font, const xref::File& file, const obj::Dict& descendant) {
  obj::Object m = file.Resolve(descendant.Get("CIDToGIDMap"));
  auto [stream, is_stream] = m.Stream();
  if (!is_stream) return;
  // A decoding error is ignored: the glyph ids decoded before it are still right.
  font.cid_to_gid = BigEndian16(file.Decode(*stream).bytes);
  font.has_cid_to_gid = true;
}

}  // namespace

CIDWidths ReadW(const xref::File& file, const obj::Object& w) {
  CIDWidths out;
  auto [list, is_array] = file.Resolve(w).Array();
  if (!is_array) return out;
  int64_t budget = kMaxWidthAssignments;
  size_t i = 0;
  while (i + 1 < list.size() && budget > 0) {
    auto [c, ok] = file.Resolve(list[i]).Int();
    if (!ok) break;
    obj::Object next = file.Resolve(list[i + 1]);
    if (auto [widths, is_list] = next.Array(); is_list) {
      for (size_t j = 0; j < widths.size() && budget > 0; ++j) {
        auto [v, is_number] = file.Resolve(widths[j]).Number();
        // Set drops CIDs outside 0 to 65,535; the bounds on c keep c + j from overflowing.
        if (is_number && c >= -kNumCIDs && c < kNumCIDs) {
          out.Set(c + static_cast<int64_t>(j), v);
          --budget;
        }
      }
      i += 2;
      continue;
    }
    if (i + 2 >= list.size()) break;
    int64_t last = next.Int().first;
    double v = NumberOf(file, list[i + 2]);
    i += 3;
    // last >= c, so the unsigned difference is exact even where the signed one would overflow.
    if (c > last || static_cast<uint64_t>(last) - static_cast<uint64_t>(c) > 65536) continue;
    for (int64_t cid = std::max<int64_t>(c, 0); cid <= last && cid < kNumCIDs && budget > 0;
         ++cid, --budget) {
      out.Set(cid, v);
    }
  }
  return out;
}

void LoadComposite(Font& font, const xref::File& file, const obj::Dict& dict, const SysFonts& sys) {
  base::Result<std::shared_ptr<const CMap>> cmap =
      LoadCMap(file, file.Resolve(dict.Get("Encoding")));
  if (cmap.ok()) {
    font.cmap = *cmap;
  } else {
    font.cmap = CMap::IdentityH();
    font.err = cmap.error();
  }
  font.vertical = font.cmap->vertical();
  auto [fonts, is_array] = file.Resolve(dict.Get("DescendantFonts")).Array();
  if (!is_array || fonts.empty()) {
    font.err = base::Error::WrapText(ErrBadDescendant.Text() + ": none", ErrBadDescendant);
    return;
  }
  obj::Object first = file.Resolve(fonts[0]);
  const obj::Dict* descendant = first.Dict().first;
  if (descendant == nullptr) {
    font.err =
        base::Error::WrapText(ErrBadDescendant.Text() + ": not a dictionary", ErrBadDescendant);
    return;
  }
  font.dw = 1000;
  if (auto [dw, ok] = file.Resolve(descendant->Get("DW")).Number(); ok) font.dw = dw;
  font.cid_w = ReadW(file, descendant->Get("W"));
  Descriptor desc = FindDescriptor(file, *descendant);
  if (!desc.stream) {
    if (!font.err) LoadCIDSubstitute(font, file, *descendant, desc.dict, sys);
    return;
  }
  base::Result<std::shared_ptr<const Program>> prog = LoadProgram(file, desc.key, *desc.stream);
  if (!prog.ok()) {
    font.err = prog.error();
    return;
  }
  font.prog = *prog;
  // A CID-keyed CFF program maps CIDs to glyphs through its own charset. Any other program under
  // a CIDFontType0 (a name-keyed CFF, often wrapped in OpenType) has no CIDs of its own: its
  // glyphs are reached by index, through the CIDToGIDMap when the file gives one, as the other
  // readers draw it.
  const auto* cff = dynamic_cast<const CffProgram*>(font.prog.get());
  if (file.Resolve(descendant->Get("Subtype")).Name().first == "CIDFontType2" || cff == nullptr ||
      !cff->font().cid) {
    LoadCIDToGID(font, file, *descendant);
  }
}

}  // namespace tavry::pdfrender::font

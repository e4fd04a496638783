/*
 * Walks length-prefixed boxes at two levels. ReadJP2Boxes takes a header and then the whole
 * contents of a known box from the stream, and ReadJP2H walks the sub-boxes within the span it is
 * handed. SubBoxReader serves both levels, because colour and palette boxes are also accepted
 * after the header box. Bits in Jp2::state enforce the order signature, file type, header,
 * codestream, and the parsed values gather in the same Jp2 for the colour step after decoding.
 */
#include <algorithm>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/jp2.h"

namespace tavry::pdfrender::jpx {
namespace {

// Packs the four characters big-endian, matching a type read from the file with U32, so types
// compare as integers and work as case labels: "ihdr" becomes 0x69686472. The array size of 5
// makes a literal of another length fail to compile.
constexpr uint32_t BoxType(const char (&s)[5]) {
  return uint32_t{static_cast<uint8_t>(s[0])} << 24 | uint32_t{static_cast<uint8_t>(s[1])} << 16 |
         uint32_t{static_cast<uint8_t>(s[2])} << 8 | uint32_t{static_cast<uint8_t>(s[3])};
}

constexpr uint32_t kBoxJP = BoxType("jP  ");
constexpr uint32_t kBoxFTYP = BoxType("ftyp");
constexpr uint32_t kBoxJP2H = BoxType("jp2h");
constexpr uint32_t kBoxJP2C = BoxType("jp2c");
constexpr uint32_t kBoxIHDR = BoxType("ihdr");
constexpr uint32_t kBoxCOLR = BoxType("colr");
constexpr uint32_t kBoxPCLR = BoxType("pclr");
constexpr uint32_t kBoxCMAP = BoxType("cmap");
constexpr uint32_t kBoxCDEF = BoxType("cdef");
constexpr uint32_t kBoxBPCC = BoxType("bpcc");

// The count field is 16 bits wide, so without this cap a file could claim up to 65535 components.
constexpr uint32_t kMaxComps = 16384;

using BoxReader = base::Result<void> (*)(Jp2&, std::span<const uint8_t>);

// A repeated ihdr is ignored, so the first one wins. The size must be exactly 14, though only the
// first 11 bytes are used.
base::Result<void> ReadIHDR(Jp2& jp2, std::span<const uint8_t> c) {
  if (jp2.ihdr_taken) return {};
  if (c.size() != 14) return Corrupt("bad image header box (bad size)");
  Fields f(c);
  // Height comes before width in the box.
  jp2.h = f.U32();
  jp2.w = f.U32();
  jp2.numcomps = f.U16();
  jp2.bpc = f.U8();
  if (jp2.w == 0 || jp2.h == 0 || jp2.numcomps == 0) {
    return Corrupt("wrong values for: w({}) h({}) numcomps({}) (ihdr)", jp2.w, jp2.h, jp2.numcomps);
  }
  if (jp2.numcomps > kMaxComps) return Corrupt("invalid number of components (ihdr)");
  jp2.ihdr_taken = true;
  return {};
}

// The first box with method 1 or 2 wins. Other methods leave color_taken unset, so a later colr
// box can still supply the colour space. The minimum size is checked before color_taken, so even a
// box that would be ignored fails when it is too short.
base::Result<void> ReadCOLR(Jp2& jp2, std::span<const uint8_t> c) {
  if (c.size() < 3) return Corrupt("bad COLR header box (bad size)");
  if (jp2.color_taken) return {};
  uint8_t method = c[0];
  if (method == 1) {
    if (c.size() < 7) return Corrupt("bad COLR header box (bad size: {})", c.size());
    // Bytes 1 and 2 are passed over; the enumerated value starts at byte 3.
    Fields f(c.subspan(3));
    jp2.enumcs = f.U32();
    jp2.color_taken = true;
  } else if (method == 2) {
    // The profile is the rest of the box. With exactly 3 bytes it is empty, yet the box still
    // counts as taken.
    jp2.icc.assign(c.begin() + 3, c.end());
    jp2.color_taken = true;
  }
  return {};
}

// Builds the palette in a local and moves it into jp2 only at the end, so a refused box leaves
// pclr unset.
base::Result<void> ReadPCLR(Jp2& jp2, std::span<const uint8_t> c) {
  if (jp2.pclr) return Corrupt("duplicate pclr box");
  if (c.size() < 3) return Corrupt("bad pclr box");
  Fields f(c);
  Palette p;
  p.nr_entries = f.U16();
  if (p.nr_entries == 0 || p.nr_entries > 1024) {
    return Corrupt("invalid PCLR box. Reports {} entries", p.nr_entries);
  }
  p.nr_channels = f.U8();
  if (p.nr_channels == 0) return Corrupt("invalid PCLR box. Reports 0 palette columns");
  if (f.Left() < p.nr_channels) return Corrupt("bad pclr box");
  size_t entry_bytes = 0;
  for (uint32_t i = 0; i < p.nr_channels; ++i) {
    uint32_t b = f.U8();
    // The low seven bits hold the depth minus one and the top bit the sign: 0x87 is a signed 8-bit
    // channel.
    p.channel_size.push_back((b & 0x7F) + 1);
    p.channel_sign.push_back((b & 0x80) != 0);
    // A value takes its depth rounded up to whole bytes, at most 4: 12 bits take 2 bytes. The read
    // loop below must use the same formula, or the length check no longer covers what it reads.
    entry_bytes += std::min<uint32_t>((p.channel_size.back() + 7) / 8, 4);
  }
  // Checked before the table is made: the counts are only claims of the file.
  if (f.Left() < entry_bytes * p.nr_entries) return Corrupt("bad pclr box");
  p.entries.reserve(size_t{p.nr_entries} * p.nr_channels);
  for (uint32_t e = 0; e < p.nr_entries; ++e) {
    for (uint32_t i = 0; i < p.nr_channels; ++i) {
      uint32_t bytes = std::min<uint32_t>((p.channel_size[i] + 7) / 8, 4);
      uint32_t v = 0;
      for (uint32_t k = 0; k < bytes; ++k) v = v << 8 | f.U8();
      p.entries.push_back(v);
    }
  }
  jp2.pclr = std::move(p);
  return {};
}

// The number of entries comes from the palette's channel count, not from this box, which is why
// pclr must come first. Bytes beyond 4 per channel are ignored.
base::Result<void> ReadCMAP(Jp2& jp2, std::span<const uint8_t> c) {
  if (!jp2.pclr) return Corrupt("need to read a PCLR box before the CMAP box");
  if (jp2.pclr->cmap) return Corrupt("only one CMAP box is allowed");
  uint32_t n = jp2.pclr->nr_channels;
  if (c.size() < size_t{4} * n) return Corrupt("insufficient data for CMAP box");
  Fields f(c);
  std::vector<CmapEntry> cmap(n);
  for (CmapEntry& e : cmap) {
    e.cmp = static_cast<uint16_t>(f.U16());
    e.mtyp = static_cast<uint8_t>(f.U8());
    e.pcol = static_cast<uint8_t>(f.U8());
  }
  jp2.pclr->cmap = std::move(cmap);
  return {};
}

// A 2-byte count is followed by 6 bytes per entry, so 3 entries need 20 bytes. Channel numbers are
// not range-checked here; CheckCdef does that once the decoded components are known.
base::Result<void> ReadCDEF(Jp2& jp2, std::span<const uint8_t> c) {
  if (jp2.cdef) return Corrupt("duplicate cdef box");
  if (c.size() < 2) return Corrupt("insufficient data for CDEF box");
  Fields f(c);
  uint32_t n = f.U16();
  if (n == 0) return Corrupt("number of channel description is equal to zero in CDEF box");
  if (c.size() < 2 + size_t{6} * n) return Corrupt("insufficient data for CDEF box");
  std::vector<CdefEntry> cdef(n);
  for (CdefEntry& e : cdef) {
    e.cn = static_cast<uint16_t>(f.U16());
    e.typ = static_cast<uint16_t>(f.U16());
    e.asoc = static_cast<uint16_t>(f.U16());
  }
  jp2.cdef = std::move(cdef);
  return {};
}

// Checks only the length, one byte per component; the depths are not kept. Before an ihdr numcomps
// is still 0, so a non-empty bpcc placed first is refused.
base::Result<void> ReadBPCC(Jp2& jp2, std::span<const uint8_t> c) {
  if (c.size() != jp2.numcomps) return Corrupt("bad BPCC header box (bad size)");
  return {};
}

// Null means the type is not a known sub-box: ReadJP2H then steps over it, while ReadJP2Boxes goes
// on to its rules for unknown boxes.
BoxReader SubBoxReader(uint32_t type) {
  switch (type) {
    case kBoxIHDR:
      return ReadIHDR;
    case kBoxCOLR:
      return ReadCOLR;
    case kBoxPCLR:
      return ReadPCLR;
    case kBoxCMAP:
      return ReadCMAP;
    case kBoxCDEF:
      return ReadCDEF;
    case kBoxBPCC:
      return ReadBPCC;
    default:
      return nullptr;
  }
}

// Requiring state 0 also refuses a second signature box.
base::Result<void> ReadJP(Jp2& jp2, std::span<const uint8_t> c) {
  if (jp2.state != 0) return Corrupt("the signature box must be the first box in the file");
  static constexpr uint8_t kMagic[4] = {0x0D, 0x0A, 0x87, 0x0A};
  if (c.size() != 4 || !std::equal(c.begin(), c.end(), kMagic)) {
    return Corrupt("error with JP signature box");
  }
  jp2.state = kJp2StateSignature;
  return {};
}

// The comparison is with the exact state, not a bit test, so a repeated or late ftyp box is
// refused too. Of the contents only the size is checked.
base::Result<void> ReadFTYP(Jp2& jp2, std::span<const uint8_t> c) {
  if (jp2.state != kJp2StateSignature) {
    return Corrupt("the ftyp box must be the second box in the file");
  }
  if (c.size() < 8 || c.size() % 4 != 0) return Corrupt("error with FTYP signature box size");
  jp2.state |= kJp2StateFileType;
  return {};
}

base::Result<void> ReadJP2H(Jp2& jp2, std::span<const uint8_t> c) {
  if ((jp2.state & kJp2StateFileType) == 0) {
    return Corrupt("the box must be the first box in the file");
  }
  bool has_ihdr = false;
  while (!c.empty()) {
    // One to seven stray bytes after the last sub-box end up here as an error.
    if (c.size() < 8) return Corrupt("cannot handle box sizes higher than 2^32");
    Fields f(c);
    uint64_t length = f.U32();
    uint32_t type = f.U32();
    size_t header = 8;
    // A length of 1 means that a 64-bit length follows the type. Its high half must be zero, and
    // the header then takes 16 bytes.
    if (length == 1) {
      if (c.size() < 16) return Corrupt("cannot handle XL box of less than 16 bytes");
      if (f.U32() != 0) return Corrupt("cannot handle box sizes higher than 2^32");
      length = f.U32();
      header = 16;
    }
    // Inside the header box a length of 0 is refused, unlike in the outer walk, where it means "to
    // the end".
    if (length == 0) return Corrupt("cannot handle box of undefined sizes");
    // Keeps length - header below from wrapping around; the next check keeps both subspan calls
    // within c.
    if (length < header) return Corrupt("box length is inconsistent");
    if (length > c.size()) {
      return Corrupt("stream error while reading JP2 Header box: box length is inconsistent");
    }
    std::span<const uint8_t> contents = c.subspan(header, length - header);
    has_ihdr |= type == kBoxIHDR;
    if (BoxReader r = SubBoxReader(type)) TAVRY_RETURN_IF_ERROR(r(jp2, contents));
    c = c.subspan(length);
  }
  if (!has_ihdr) return Corrupt("stream error while reading JP2 Header box: no 'ihdr' box");
  jp2.state |= kJp2StateHeader;
  // Set only here, whereas the header state bit can also come from kJp2StateAll. This flag is the
  // one that shows a jp2h box was really parsed.
  jp2.header_read = true;
  return {};
}

// The length includes the header itself, so the contents are length - header_length bytes.
struct BoxHeader {
  uint32_t length = 0;
  uint32_t type = 0;
  uint32_t header_length = 8;
};

// False when the box header is cut short or its length cannot be held.
bool ReadBoxHdr(Stream& s, BoxHeader* box) {
  std::span<const uint8_t> b = s.Read(8);
  if (b.size() < 8) return false;
  Fields f(b);
  box->length = f.U32();
  box->type = f.U32();
  box->header_length = 8;
  // A length of 0 runs to the end of the stream. The 8 header bytes are already consumed and are
  // added back; from 4294967288 bytes left that sum would no longer fit in 32 bits.
  if (box->length == 0) {
    if (s.Left() >= 4'294'967'288u) return false;
    box->length = static_cast<uint32_t>(s.Left() + 8);
  } else if (box->length == 1) {
    std::span<const uint8_t> x = s.Read(8);
    if (x.size() < 8) return false;
    Fields xf(x);
    if (xf.U32() != 0) return false;
    box->length = xf.U32();
    box->header_length = 16;
  }
  return true;
}

// True when all `size` bytes were there to skip.
bool SkipContents(Stream& s, size_t size) {
  return size == 0 || s.Skip(size) == static_cast<int64_t>(size);
}

}  // namespace

base::Result<void> ReadJP2Boxes(Jp2& jp2, Stream& stream) {
  for (;;) {
    BoxHeader box;
    if (!ReadBoxHdr(stream, &box)) return {};
    // Tested before the length checks, so the codestream box's declared length limits nothing
    // here. Its contents stay unread, which leaves the stream at their first byte.
    if (box.type == kBoxJP2C) {
      if ((jp2.state & kJp2StateHeader) == 0) return Corrupt("bad placed jpeg codestream");
      jp2.state |= kJp2StateCodestream;
      return {};
    }
    // Only an extended length of 0 can get here, since ReadBoxHdr has already replaced a plain 0.
    if (box.length == 0) return Corrupt("cannot handle box of undefined sizes");
    if (box.length < box.header_length) return Corrupt("box length is inconsistent");
    size_t size = box.length - box.header_length;
    BoxReader reader = box.type == kBoxJP     ? ReadJP
                       : box.type == kBoxFTYP ? ReadFTYP
                       : box.type == kBoxJP2H ? ReadJP2H
                                              : nullptr;
    // After the header box, a sub-box at this level is read as if it were inside it; before the
    // header box it is skipped.
    if (reader == nullptr && SubBoxReader(box.type) != nullptr) {
      if ((jp2.state & kJp2StateHeader) != 0) {
        reader = SubBoxReader(box.type);
      } else {
        jp2.state = kJp2StateAll;
        if (!SkipContents(stream, size)) {
          return Corrupt("problem with skipping JPEG2000 box, stream error");
        }
        continue;
      }
    }
    if (reader == nullptr) {
      if ((jp2.state & kJp2StateSignature) == 0) {
        return Corrupt("malformed JP2 file format: first box must be JPEG 2000 signature box");
      }
      if ((jp2.state & kJp2StateFileType) == 0) {
        return Corrupt("malformed JP2 file format: second box must be file type box");
      }
      jp2.state = kJp2StateAll;
      // An unknown box that runs past the end finishes the walk quietly, while a skipped sub-box
      // above reports an error.
      if (!SkipContents(stream, size)) return {};
      continue;
    }
    if (size > stream.Left()) return Corrupt("invalid box size {} for box", size);
    TAVRY_RETURN_IF_ERROR(reader(jp2, stream.Read(size)));
  }
}

// An enumcs of 0, as left by an ICC profile or no colr box, falls to kUnknown like any unlisted
// value.
ColorSpace ColorSpaceOf(const Jp2& jp2) {
  switch (jp2.enumcs) {
    case 12:
      return ColorSpace::kCMYK;
    case 16:
      return ColorSpace::kSRGB;
    case 17:
      return ColorSpace::kGray;
    case 18:
      return ColorSpace::kSYCC;
    case 24:
      return ColorSpace::kEYCC;
    default:
      return ColorSpace::kUnknown;
  }
}

}  // namespace tavry::pdfrender::jpx

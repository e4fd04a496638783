/*
 * Gathers the data of tile parts into per-tile buffers, decodes one tile at a time and places its
 * samples in the output image. Decode drives the loop: ReadTileHeader collects parts until a tile
 * can be decoded, DecodeTile decodes it and reads the marker code after it, and UpdateImageData
 * copies the result. The steps share the J2k, whose `state` says what may come next, whose
 * `can_decode` says that the current tile is complete, and whose `current_tile_number` says which
 * tile is meant. Once the end marker is read, the tiles that still hold data are handed out in
 * index order.
 */
#include "pdfrender/jpx/tile_parts.h"

#include <algorithm>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/ht_decode.h"

namespace tavry::pdfrender::jpx {
namespace {

base::Error StreamTooShort() { return Corrupt("stream too short"); }

// The DATA bit only says that a laid-out tile awaits DecodeTile; it is masked off so that the
// position in the stream can be compared alone.
uint32_t BaseState(const J2k& j2k) { return j2k.state & ~kStateDATA; }

base::Result<void> ReadSOD(J2k& j2k, Stream& stream) {
  if (j2k.last_tile_part) {
    // The last part runs to the end of the stream, less two bytes left for the marker code that
    // follows the data.
    j2k.sot_length = static_cast<uint32_t>(stream.Left() - 2);
  } else if (j2k.sot_length > 1) {
    // `sot_length` still counts the two bytes of the SOD marker, which the caller has already
    // read.
    j2k.sot_length -= 2;
  }
  if (j2k.sot_length != 0) {
    if (stream.Left() < j2k.sot_length && j2k.cp.strict) {
      return Corrupt("tile part length size inconsistent with stream length");
    }
    std::span<const uint8_t> part = stream.Read(j2k.sot_length);
    std::vector<uint8_t>& data = j2k.cp.tcps[j2k.current_tile_number].data;
    data.insert(data.end(), part.begin(), part.end());
  }
  j2k.state = kStateTPHSOT;
  return {};
}

// Some streams number a tile's last part TPsot = TNsot, so the tile seems complete one part
// early: looks ahead through the following tile parts for another part of tile `t`.
base::Result<bool> NeedTilePartsCorrection(Stream& stream, uint32_t t) {
  size_t start = stream.Tell();
  // Each exit goes through here, so the stream is back at the next tile part whatever the answer,
  // and normal reading resumes there.
  auto answer = [&](base::Result<bool> r) {
    stream.Seek(start);
    return r;
  };
  for (;;) {
    uint32_t code = 0;
    if (!stream.ReadU16(&code) || code != kMarkerSOT) return answer(false);
    uint32_t length = 0;
    if (!stream.ReadU16(&length)) return answer(StreamTooShort());
    if (length != 10) return answer(Corrupt("inconsistent marker size"));
    std::span<const uint8_t> payload = stream.Read(8);
    if (payload.size() < 8) return answer(StreamTooShort());
    base::Result<SotValues> v = ReadSotValues(payload);
    if (!v.ok()) return answer(v.error());
    // Parts count from 0, so an index equal to the count shows that the count is one too low.
    if (v->isot == t) return answer(v->tpsot == v->tnsot);
    // Psot counts from the SOT marker, and 12 of its bytes are already read: marker 2, length 2,
    // payload 8. Below 14 there is no room for SOD as well; stopping here also covers a Psot of 0
    // and keeps the subtraction below from wrapping.
    if (v->psot < 14) return answer(false);
    if (stream.Left() < v->psot - 12) return answer(false);
    stream.Skip(v->psot - 12);
  }
}

base::Result<void> ReadSegment(J2k& j2k, Stream& stream, uint32_t code, uint32_t length) {
  // `length` counts its own two bytes but not the marker's, hence + 2: a segment of length 4 takes
  // 6 bytes from what is left of the tile part. The comparison comes first because the subtraction
  // is unsigned.
  if (BaseState(j2k) == kStateTPH && j2k.sot_length != 0) {
    if (j2k.sot_length < length + 2) return Corrupt("sum of marker sizes inconsistent with Psot");
    j2k.sot_length -= length + 2;
  }
  const MarkerHandler& h = LookupMarker(code);
  if ((j2k.state & h.states) == 0) {
    return Corrupt("marker {:#x} is not compliant with its position", code);
  }
  // ReadTilePartHeader has refused lengths below 2, so `length - 2` cannot wrap.
  if (stream.Left() < length - 2) return Corrupt("marker size inconsistent with stream length");
  // Marker and length are already read, so the segment began 4 bytes back.
  size_t at = stream.Tell() - 4;
  std::span<const uint8_t> payload = stream.Read(length - 2);
  if (code == kMarkerSOT) {
    TAVRY_RETURN_IF_ERROR(ReadSOT(j2k, payload));
    j2k.last_sot_read_pos = std::max(j2k.last_sot_read_pos, at);
    return {};
  }
  if (code == kMarkerPPT) return ReadPPT(j2k, payload);
  if (h.reader == nullptr) return Corrupt("not sure how that happened");
  return h.reader(j2k, payload);
}

// The marker segments of one tile-part header up to SOD; false when the data ran out first.
base::Result<bool> ReadTilePartHeader(J2k& j2k, Stream& stream, uint32_t* code) {
  // Enters with the code already read and its length still ahead; each round reads one segment and
  // then the code of the next.
  while (*code != kMarkerSOD) {
    if (stream.Left() == 0) {
      j2k.state = kStateNEOC;
      return false;
    }
    uint32_t length = 0;
    if (!stream.ReadU16(&length)) return StreamTooShort();
    if (length < 2) return Corrupt("inconsistent marker size");
    if (*code == 0x8080 && stream.Left() == 0) {
      j2k.state = kStateNEOC;
      return false;
    }
    TAVRY_RETURN_IF_ERROR(ReadSegment(j2k, stream, *code, length));
    if (!stream.ReadU16(code)) return StreamTooShort();
  }
  return true;
}

// After a tile part that does not finish its tile: the next code, or the end of the stream where
// a last tile of one part with unknown count makes the end tolerable.
base::Result<bool> NextCode(J2k& j2k, Stream& stream, uint32_t* code) {
  if (stream.Left() < 2 && j2k.current_tile_number + 1 == j2k.cp.tcps.size()) {
    for (uint32_t t = 0; t < j2k.cp.tcps.size(); ++t) {
      const Tcp& tcp = j2k.cp.tcps[t];
      // Only a tile at part index 0 with no declared count qualifies. It is treated as if EOC had
      // been read, so ReadTileHeader leaves its loop and hands out the data gathered so far.
      if (tcp.cur_tile_part_number == 0 && tcp.nb_tile_parts == 0) {
        j2k.current_tile_number = t;
        j2k.state = kStateEOC;
        *code = kMarkerEOC;
        return false;
      }
    }
  }
  if (!stream.ReadU16(code)) return StreamTooShort();
  return true;
}

}  // namespace

base::Result<std::optional<uint32_t>> ReadTileHeader(J2k& j2k, Stream& stream) {
  uint32_t code;
  if (BaseState(j2k) == kStateEOC) {
    code = kMarkerEOC;
  } else if (BaseState(j2k) == kStateTPHSOT) {
    code = kMarkerSOT;
  } else {
    return Corrupt("unexpected decoder state");
  }
  while (!j2k.can_decode && code != kMarkerEOC) {
    TAVRY_ASSIGN_OR_RETURN(bool at_sod, ReadTilePartHeader(j2k, stream, &code));
    if (!at_sod && stream.Left() == 0 && BaseState(j2k) == kStateNEOC) break;
    TAVRY_RETURN_IF_ERROR(ReadSOD(j2k, stream));
    if (j2k.can_decode && !j2k.tp_corr_checked) {
      // The look-ahead runs once per codestream. With parts 0, 1 and 2 all declaring a count of 2,
      // the tile seems complete after part 1; finding part 2 raises the count to 3 and reading
      // goes on. Counts of 0 are unknown and stay so.
      j2k.tp_corr_checked = true;
      if (j2k.cp.tcps[j2k.current_tile_number].nb_tile_parts != 1) {
        TAVRY_ASSIGN_OR_RETURN(bool need, NeedTilePartsCorrection(stream, j2k.current_tile_number));
        if (need) {
          j2k.can_decode = false;
          j2k.tp_correction = true;
          for (Tcp& t : j2k.cp.tcps) {
            if (t.nb_tile_parts != 0) ++t.nb_tile_parts;
          }
        }
      }
    }
    if (!j2k.can_decode) {
      TAVRY_ASSIGN_OR_RETURN(bool more, NextCode(j2k, stream, &code));
      if (!more) break;
    }
  }
  if (code == kMarkerEOC && BaseState(j2k) != kStateEOC) {
    j2k.current_tile_number = 0;
    j2k.state = kStateEOC;
  }
  if (!j2k.can_decode) {
    // Reached when the data ended before any tile was known to be complete: takes the next tile
    // that holds data, even if parts of it never came. Tiles without data are passed over.
    while (j2k.current_tile_number < j2k.cp.tcps.size() &&
           j2k.cp.tcps[j2k.current_tile_number].data.empty()) {
      ++j2k.current_tile_number;
    }
    if (j2k.current_tile_number == j2k.cp.tcps.size()) return std::optional<uint32_t>();
  }
  TAVRY_RETURN_IF_ERROR(MergePPT(j2k.cp.tcps[j2k.current_tile_number]));
  TAVRY_RETURN_IF_ERROR(j2k.tcd->InitDecodeTile(j2k.current_tile_number));
  // Set only after the tile is laid out; DecodeTile refuses to run without it.
  j2k.state |= kStateDATA;
  return std::optional<uint32_t>(j2k.current_tile_number);
}

base::Result<void> DecodeTile(J2k& j2k, Stream& stream, uint32_t tileno) {
  if ((j2k.state & kStateDATA) == 0 || tileno != j2k.current_tile_number) {
    return Corrupt("unexpected tile");
  }
  Tcp& tcp = j2k.cp.tcps[tileno];
  if (tcp.data.empty()) return Corrupt("tile {} has no data", tileno);
  Tcd& tcd = *j2k.tcd;
  tcd.win_x0 = j2k.output->x0;
  tcd.win_y0 = j2k.output->y0;
  tcd.win_x1 = j2k.output->x1;
  tcd.win_y1 = j2k.output->y1;
  base::Result<void> r = tcd.DecodeTile(tcp.data);
  if (!r.ok()) {
    j2k.state |= kStateERR;
    return r;
  }
  // Cleared so that the next ReadTileHeader reads further parts instead of handing out this tile
  // again.
  j2k.can_decode = false;
  j2k.state &= ~kStateDATA;
  if ((stream.Left() == 0 && BaseState(j2k) == kStateNEOC) || BaseState(j2k) == kStateEOC) {
    return {};
  }
  // An SOT code is consumed here and the state left alone, because ReadTileHeader starts in that
  // state with the SOT code taken as read.
  uint32_t code = 0;
  if (!stream.ReadU16(&code)) {
    if (j2k.cp.strict) return StreamTooShort();
    return {};
  }
  if (code == kMarkerEOC) {
    // The search for tiles that still hold data must start from the first one.
    j2k.current_tile_number = 0;
    j2k.state = kStateEOC;
  } else if (code != kMarkerSOT) {
    if (stream.Left() != 0) return Corrupt("stream too short, expected SOT");
    j2k.state = kStateNEOC;
  }
  return {};
}

base::Result<void> UpdateImageDimensions(Image& image) {
  if (std::max({image.x0, image.y0, image.x1, image.y1}) > INT32_MAX) {
    return Corrupt("image coordinates above INT_MAX are not supported");
  }
  for (ImageComp& c : image.comps) {
    // The origin stays unreduced, while `w` and `h` are reduced by `factor`. For x0 = 0, x1 = 17,
    // dx = 2 and factor 1, the right edge is 9, then 5, so `w` is 5. The difference is taken in 64
    // bits so that a negative size shows.
    c.x0 = CeilDiv(image.x0, c.dx);
    c.y0 = CeilDiv(image.y0, c.dy);
    int64_t w =
        int64_t{CeilDivPow2(CeilDiv(image.x1, c.dx), c.factor)} - CeilDivPow2(c.x0, c.factor);
    if (w < 0) return Corrupt("size x0 > x1");
    int64_t h =
        int64_t{CeilDivPow2(CeilDiv(image.y1, c.dy), c.factor)} - CeilDivPow2(c.y0, c.factor);
    if (h < 0) return Corrupt("size y0 > y1");
    c.w = static_cast<uint32_t>(w);
    c.h = static_cast<uint32_t>(h);
  }
  return {};
}

namespace {

// One axis of a tile's placement: offsets into the output and the tile, and the count.
struct Span1 {
  int64_t dst = 0, src = 0, count = 0;
};

// The output covers d0 to d1 and the tile s0 to s1, ends excluded. Output 0 to 48 with tile 16 to
// 32 gives dst 16, count 16; output 20 to 30 with the same tile gives src 4, count 10. Ranges that
// do not meet can give a negative count, which the caller rejects.
Span1 Place(int64_t d0, int64_t d1, int64_t s0, int64_t s1, int64_t size) {
  Span1 p;
  if (d0 < s0) {
    p.dst = s0 - d0;
    p.count = d1 >= s1 ? s1 - s0 : d1 - s0;
  } else {
    p.src = d0 - s0;
    p.count = d1 >= s1 ? s1 - d0 : size;
  }
  return p;
}

}  // namespace

base::Result<void> UpdateImageData(J2k& j2k) {
  Tcd& tcd = *j2k.tcd;
  for (uint32_t c = 0; c < tcd.tile.numcomps; ++c) {
    ImageComp& out = j2k.output->comps[c];
    const ImageComp& priv = j2k.header_image.comps[c];
    out.resno_decoded = priv.resno_decoded;
    TcdTilecomp& tc = tcd.tile.comps[c];
    if (tc.data.empty()) continue;
    const TcdResolution& res = tc.resolutions.at(priv.resno_decoded);
    const TcdResolution& top = tc.resolutions.at(tc.minimum_num_resolutions - 1);
    // Rows in the tile's buffer are as wide as the highest resolution kept, which may be wider
    // than the one copied.
    int64_t stride = top.x1 - top.x0;
    if (res.x0 < 0 || res.y0 < 0 || res.x1 < 0 || res.y1 < 0) {
      return Corrupt("negative resolution bounds");
    }
    int64_t dx0 = CeilDivPow2(out.x0, out.factor), dy0 = CeilDivPow2(out.y0, out.factor);
    Span1 h = Place(dx0, dx0 + out.w, res.x0, res.x1, out.w);
    Span1 v = Place(dy0, dy0 + out.h, res.y0, res.y1, out.h);
    if (h.dst < 0 || h.src < 0 || h.count < 0 || v.dst < 0 || v.src < 0 || v.count < 0) {
      return Corrupt("invalid tile placement");
    }
    h.count = std::min<int64_t>(h.count, int64_t{out.w} - h.dst);
    v.count = std::min<int64_t>(v.count, int64_t{out.h} - v.dst);
    if (out.data.empty()) {
      // A tile that covers the whole component, row for row, gives up its buffer instead of being
      // copied.
      if (h.dst == 0 && h.src == 0 && v.dst == 0 && v.src == 0 && stride == out.w &&
          h.count == out.w && v.count == out.h) {
        out.data = std::move(tc.data);
        tc.data = {};
        continue;
      }
      if (out.h == 0) return Corrupt("empty component");
      // Zero fill decides what areas without a tile look like.
      out.data.assign(size_t{out.w} * out.h, 0);
    }
    for (int64_t j = 0; j < v.count; ++j) {
      int64_t from = (v.src + j) * stride + h.src;
      if (from >= static_cast<int64_t>(tc.data.size())) break;
      int64_t n = std::min<int64_t>(h.count, static_cast<int64_t>(tc.data.size()) - from);
      std::copy_n(tc.data.begin() + from, n,
                  out.data.begin() + (v.dst + j) * int64_t{out.w} + h.dst);
    }
  }
  return {};
}

base::Result<Image> OutputImage(const J2k& j2k) {
  Image out;
  out.x0 = j2k.header_image.x0;
  out.y0 = j2k.header_image.y0;
  out.x1 = j2k.header_image.x1;
  out.y1 = j2k.header_image.y1;
  out.color_space = j2k.header_image.color_space;
  out.icc = j2k.header_image.icc;
  for (const ImageComp& c : j2k.header_image.comps) {
    ImageComp copy = c;
    copy.data.clear();
    out.comps.push_back(std::move(copy));
  }
  TAVRY_RETURN_IF_ERROR(UpdateImageDimensions(out));
  return out;
}

base::Result<Image> Decode(J2k& j2k, Stream& stream) {
  TAVRY_ASSIGN_OR_RETURN(Image out, OutputImage(j2k));
  // DecodeTile takes its window and UpdateImageData its target from this pointer, so it must be
  // set before the first tile.
  j2k.output = &out;
  const Cp& cp = j2k.cp;
  // One tile that is exactly the image needs no placement, so its buffers are moved straight into
  // the output. Here a missing tile is an error, while below it just ends the loop.
  if (cp.tw == 1 && cp.th == 1 && cp.tx0 == 0 && cp.ty0 == 0 && out.x0 == 0 && out.y0 == 0 &&
      out.x1 == cp.tdx && out.y1 == cp.tdy) {
    TAVRY_ASSIGN_OR_RETURN(std::optional<uint32_t> t, ReadTileHeader(j2k, stream));
    if (!t) return Corrupt("failed to decode tile 1/1");
    TAVRY_RETURN_IF_ERROR(DecodeTile(j2k, stream, *t));
    for (uint32_t c = 0; c < out.comps.size(); ++c) {
      out.comps[c].data = std::move(j2k.tcd->tile.comps[c].data);
      j2k.tcd->tile.comps[c].data = {};
      out.comps[c].resno_decoded = j2k.header_image.comps[c].resno_decoded;
    }
  } else {
    size_t decoded = 0;
    for (;;) {
      TAVRY_ASSIGN_OR_RETURN(std::optional<uint32_t> t, ReadTileHeader(j2k, stream));
      if (!t) break;
      TAVRY_RETURN_IF_ERROR(DecodeTile(j2k, stream, *t));
      TAVRY_RETURN_IF_ERROR(UpdateImageData(j2k));
      // Besides freeing memory, this marks the tile as done: after EOC, ReadTileHeader looks for
      // tiles with data and would return this one again.
      j2k.cp.tcps[*t].data = {};
      ++decoded;
      // Stops before ReadTileHeader is called in the NEOC state, which it reports as an error.
      if ((stream.Left() == 0 && BaseState(j2k) == kStateNEOC) || decoded == cp.tcps.size()) break;
    }
  }
  j2k.output = nullptr;
  // Every tile read and its high-throughput code-blocks checked: the library decodes them all.
  if (j2k.tcd->high_throughput) return DecodeHighThroughput(j2k);
  for (uint32_t c = 0; c < out.comps.size(); ++c) {
    if (out.comps[c].data.empty()) return Corrupt("failed to decode component {}", c);
  }
  return out;
}

}  // namespace tavry::pdfrender::jpx

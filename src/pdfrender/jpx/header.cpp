/*
 * Reads the main header, from SOC up to the first SOT. ReadHeaderProcedure looks up each marker in
 * a table that gives the states it may appear in and the reader for its payload, and the readers
 * store what they find in the J2k. Its loop never changes the state itself, so ReadSIZ, the one
 * reader allowed in kStateMHSIZ, has to move it on before other markers are accepted.
 */
#include <array>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {
namespace {

base::Result<void> IgnoreMarker(J2k&, std::span<const uint8_t>) { return {}; }

constexpr uint32_t kMainOrTile = kStateMH | kStateTPH;

// Entries without a reader must not reach the main header's dispatch: SOT ends the loop, PPT is
// not allowed in that state, and SOP has no state at all.
constexpr std::array<MarkerHandler, 22> kMarkerHandlers{{
    {kMarkerSOT, kStateMH | kStateTPHSOT, nullptr},
    {0xFF52, kMainOrTile, ReadCOD},
    {0xFF53, kMainOrTile, ReadCOC},
    {0xFF5E, kMainOrTile, ReadRGN},
    {0xFF5C, kMainOrTile, ReadQCD},
    {0xFF5D, kMainOrTile, ReadQCC},
    {0xFF5F, kMainOrTile, ReadPOC},
    {0xFF51, kStateMHSIZ, ReadSIZ},
    {0xFF55, kStateMH, IgnoreMarker},   // TLM
    {0xFF57, kStateMH, IgnoreMarker},   // PLM
    {0xFF58, kStateTPH, IgnoreMarker},  // PLT
    {0xFF60, kStateMH, ReadPPM},
    {0xFF61, kStateTPH, nullptr},         // PPT
    {0xFF91, 0, nullptr},                 // SOP
    {0xFF63, kStateMH, IgnoreMarker},     // CRG
    {0xFF64, kMainOrTile, IgnoreMarker},  // COM
    {0xFF74, kMainOrTile, ReadMCT},
    {0xFF78, kStateMH, ReadCBD},
    {0xFF50, kStateMH, ReadCAP},
    {0xFF59, kStateMH, IgnoreMarker},  // CPF
    {0xFF75, kMainOrTile, ReadMCC},
    {0xFF77, kMainOrTile, ReadMCO},
}};

// Id 0 is how callers recognise an unknown code. Its states still refuse one before SIZ.
constexpr MarkerHandler kUnknownMarker{0, kMainOrTile, nullptr};

base::Error StreamTooShort() { return Corrupt("stream too short"); }

base::Error NotCompliant(uint32_t id) {
  return Corrupt("marker {:#x} is not compliant with its position", id);
}

// Skips an unknown marker's segment word by word up to the next known code, whatever its length
// field says, and returns that code.
base::Result<uint32_t> ReadUnk(J2k& j2k, Stream& stream) {
  for (;;) {
    uint32_t word = 0;
    if (!stream.ReadU16(&word)) return StreamTooShort();
    // After FF30 the words 0064 and 0102 are passed over and FF52 is returned.
    if (word < 0xFF00) continue;
    const MarkerHandler& h = LookupMarker(word);
    if ((j2k.state & h.states) == 0) return NotCompliant(word);
    if (h.id != 0) return word;
  }
}

}  // namespace

const MarkerHandler& LookupMarker(uint32_t id) {
  for (const MarkerHandler& h : kMarkerHandlers) {
    if (h.id == id) return h;
  }
  return kUnknownMarker;
}

base::Result<void> ReadCAP(J2k& j2k, std::span<const uint8_t> payload) {
  // Pcap flags capabilities from its top bit down; high-throughput coding is the fifteenth flag,
  // bit 17 from the bottom. A segment too short to hold Pcap announces nothing.
  constexpr uint32_t kHighThroughputFlag = uint32_t{1} << (32 - 15);
  if (payload.size() >= 4)
    j2k.cp.ht_capability = (Fields(payload).U32() & kHighThroughputFlag) != 0;
  return {};
}

Tcp& J2k::TargetTcp() {
  // Markers in a tile-part header change that tile alone; elsewhere they set the defaults.
  if (state == kStateTPH) {
    guard::Check(current_tile_number < cp.tcps.size(), "tile number past the tiles");
    return cp.tcps[current_tile_number];
  }
  return default_tcp;
}

base::Result<void> ReadHeaderProcedure(J2k& j2k, Stream& stream) {
  // Taken before the first read, so the span includes SOC.
  j2k.codestream = stream.Rest();
  j2k.state = kStateMHSOC;
  uint32_t code = 0;
  if (!stream.ReadU16(&code) || code != kMarkerSOC) return Corrupt("expected a SOC marker");
  j2k.state = kStateMHSIZ;
  if (!stream.ReadU16(&code)) return StreamTooShort();
  bool has_siz = false, has_cod = false, has_qcd = false;
  while (code != kMarkerSOT) {
    if (code < 0xFF00) return Corrupt("a marker ID was expected instead of {:#x}", code);
    const MarkerHandler* h = &LookupMarker(code);
    if (h->id == 0) {
      TAVRY_ASSIGN_OR_RETURN(code, ReadUnk(j2k, stream));
      // The loop condition is not tested again before the dispatch, where SOT has no reader.
      if (code == kMarkerSOT) break;
      h = &LookupMarker(code);
    }
    has_siz |= h->id == 0xFF51;
    has_cod |= h->id == 0xFF52;
    has_qcd |= h->id == 0xFF5C;
    if ((j2k.state & h->states) == 0) return NotCompliant(code);
    uint32_t length = 0;
    if (!stream.ReadU16(&length)) return StreamTooShort();
    // The length counts its own two bytes; a smaller value would wrap in the subtraction below.
    if (length < 2) return Corrupt("invalid marker size");
    std::span<const uint8_t> payload = stream.Read(length - 2);
    if (payload.size() < length - 2) return StreamTooShort();
    guard::Check(h->reader != nullptr, "marker without a reader in the main header");
    TAVRY_RETURN_IF_ERROR(h->reader(j2k, payload));
    if (!stream.ReadU16(&code)) return StreamTooShort();
  }
  if (!has_siz) return Corrupt("required SIZ marker not found in main header");
  if (!has_cod) return Corrupt("required COD marker not found in main header");
  if (!has_qcd) return Corrupt("required QCD marker not found in main header");
  // PPM segments may arrive in any index order, so they are joined only once all are read.
  TAVRY_RETURN_IF_ERROR(MergePPM(j2k.cp));
  // The SOT code is already consumed: the stream now stands just after it.
  j2k.state = kStateTPHSOT;
  return {};
}

}  // namespace tavry::pdfrender::jpx

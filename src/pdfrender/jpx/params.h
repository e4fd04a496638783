// The coding parameters of a codestream: `Cp` for the whole image, one `Tcp` per tile (the same
// record holds the main header's defaults), one `Tccp` per tile-component, and the progression
// order changes `Poc`. Marker readers fill them; the tile structure and tier-2 read them.
//
// Thread safety: none; one decode owns them.
#ifndef TAVRY_PDFRENDER_JPX_PARAMS_H_
#define TAVRY_PDFRENDER_JPX_PARAMS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tavry::pdfrender::jpx {

enum class ProgOrder : int32_t {
  kUnknown = -1,
  kLRCP = 0,
  kRLCP = 1,
  kRPCL = 2,
  kPCRL = 3,
  kCPRL = 4,
};

inline constexpr uint32_t kMaxResolutions = 33;
inline constexpr uint32_t kMaxBands = 97;  // 3 × 32 decomposition levels + 1
inline constexpr uint32_t kMaxPocs = 32;

// Scod / Scoc bits.
inline constexpr uint32_t kCstyPrecincts = 1;
inline constexpr uint32_t kCstySop = 2;
inline constexpr uint32_t kCstyEph = 4;

struct StepSize {
  int32_t expn = 0;
  int32_t mant = 0;
};

struct Tccp {
  uint32_t csty = 0;
  uint32_t numresolutions = 0;
  uint32_t cblkw = 0, cblkh = 0;  // exponents
  uint32_t cblksty = 0;
  uint32_t qmfbid = 0;  // 1 reversible 5-3, 0 irreversible 9-7
  uint32_t qntsty = 0;
  std::array<StepSize, kMaxBands> stepsizes{};
  uint32_t numgbits = 0;
  int32_t roishift = 0;
  std::array<uint32_t, kMaxResolutions> prcw{}, prch{};  // exponents per resolution
  int32_t dc_level_shift = 0;
};

// One progression: the start fields are inclusive, the end fields exclusive.
struct Poc {
  uint32_t resno0 = 0, compno0 = 0, layno1 = 0, resno1 = 0, compno1 = 0;
  uint32_t layno0 = 0, precno0 = 0, precno1 = 0;
  ProgOrder prg1 = ProgOrder::kLRCP, prg = ProgOrder::kLRCP;
  uint32_t tile = 0;
  int32_t tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
  uint32_t lay_s = 0, res_s = 0, comp_s = 0, prc_s = 0;
  uint32_t lay_e = 0, res_e = 0, comp_e = 0, prc_e = 0;
  uint32_t tx_s = 0, tx_e = 0, ty_s = 0, ty_e = 0, dx = 0, dy = 0;
  uint32_t lay_t = 0, res_t = 0, comp_t = 0, prc_t = 0, tx0_t = 0, ty0_t = 0;
};

// One MCT array: transform data as stored, big-endian elements.
struct MctData {
  uint32_t index = 0;
  uint32_t array_type = 0;
  uint32_t element_type = 0;  // 0 int16, 1 int32, 2 float32, 3 float64
  std::vector<uint8_t> data;
};

// One component collection of an MCC segment.
struct MccRecord {
  uint32_t index = 0;
  uint32_t nb_comps = 0;
  bool is_irreversible = false;
  int64_t decorrelation = -1;  // position in the MCT arrays, -1 for none
  int64_t offset = -1;
};

// The Part 2 records of a tile. Tiles share the main header's records read-only: copying them into
// each of 65,535 tiles could take gigabytes. A tile-part header that changes them copies first.
struct McRecords {
  std::vector<MctData> mct;
  std::vector<MccRecord> mcc;
};

struct Tcp {
  uint32_t csty = 0;
  ProgOrder prg = ProgOrder::kLRCP;
  uint32_t numlayers = 0;
  uint32_t num_layers_to_decode = 0;
  uint32_t mct = 0;
  uint32_t numpocs = 0;  // index of the last entry of pocs
  // At most kMaxPocs - 1 entries, grown as POC markers come: tens of thousands of tiles need not
  // carry room for all of them.
  std::vector<Poc> pocs;
  std::vector<std::span<const uint8_t>> ppt_markers;
  std::vector<bool> ppt_markers_set;
  std::vector<uint8_t> ppt_data;
  std::vector<Tccp> tccps;
  int32_t cur_tile_part_number = -1;
  uint32_t nb_tile_parts = 0;
  std::vector<uint8_t> data;
  bool cod = false, ppt = false, poc = false;
  // Null while there are none; may be shared with other tiles, so changed only through MutableMc.
  std::shared_ptr<McRecords> mc;

  // The records to change, copied first when another tile shares them.
  McRecords& MutableMc() {
    if (!mc || mc.use_count() > 1) mc = std::make_shared<McRecords>(mc ? *mc : McRecords{});
    return *mc;
  }
};

struct Cp {
  uint16_t rsiz = 0;
  uint32_t tx0 = 0, ty0 = 0, tdx = 0, tdy = 0, tw = 0, th = 0;
  std::vector<std::span<const uint8_t>> ppm_markers;  // views into the codestream by Zppm
  std::vector<bool> ppm_markers_set;
  std::vector<uint8_t> ppm_data;
  std::vector<Tcp> tcps;
  bool strict = true;
  bool ppm = false;
  uint32_t reduce = 0;
  bool ht_capability = false;  // the CAP marker announces high-throughput code-blocks
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_PARAMS_H_

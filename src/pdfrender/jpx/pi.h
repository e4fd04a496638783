// Packet iterators: the packets of one tile in the order of its progression (T.800 B.12), or of
// the sequence of its POC progressions, each packet emitted once. Every step costs units of the
// codestream's work budget, so that a hostile codestream cannot make iteration run unbounded.
//
//   TAVRY_ASSIGN_OR_RETURN(auto set, PiCreateDecode(image, cp, tileno, &tcd.budget));
//   for (PacketIterator& pi : set->iterators)
//     TAVRY_RETURN_IF_ERROR(pi.Iterate([&](const PacketIterator& p) { return ReadPacket(p); }));
//
// Thread safety: none.
#ifndef TAVRY_PDFRENDER_JPX_PI_H_
#define TAVRY_PDFRENDER_JPX_PI_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/image.h"
#include "pdfrender/jpx/params.h"

namespace tavry::pdfrender::jpx {

inline const base::Error ErrWorkLimit = base::Error::WrapText(
    ErrUnsupported.Text() + ": packet iteration exceeds the work limit", ErrUnsupported);

inline constexpr uint64_t kMaxPackets = 67'108'864;

struct PiResolution {
  uint32_t pdx = 0, pdy = 0, pw = 0, ph = 0;
};

struct PiComp {
  uint32_t dx = 0, dy = 0, numresolutions = 0;
  std::vector<PiResolution> resolutions;
};

// What the iterators of one tile share: the components and the emitted-packet flags.
struct PiTile {
  std::vector<PiComp> comps;
  std::vector<bool> include;
};

class PacketIterator {
 public:
  using Callback = std::function<base::Result<void>(const PacketIterator&)>;

  // Runs this progression, calling `cb` for every packet not emitted before. The callback's
  // error, or ErrWorkLimit, ends it and is returned.
  base::Result<void> Iterate(const Callback& cb);

  uint32_t compno = 0, resno = 0, precno = 0, layno = 0;
  Poc poc;

 private:
  friend base::Result<std::unique_ptr<struct PiSet>> PiCreateDecode(const Image&, const Cp&,
                                                                    uint32_t, int64_t*);
  base::Result<void> Spend(int64_t units);
  base::Result<void> Emit(const Callback& cb);
  base::Result<void> Precincts(const Callback& cb);
  base::Result<void> Position(const Callback& cb);
  base::Result<void> Layered(bool resolution_first, const Callback& cb);
  base::Result<void> Positional(const Callback& cb);
  bool MinStep(uint32_t first, uint32_t last);
  void SetTileArea();
  template <typename Fn>
  base::Result<void> Grid(Fn&& fn);

  PiTile* shared_ = nullptr;
  uint32_t step_l_ = 0, step_r_ = 0, step_c_ = 0, step_p_ = 1;
  uint32_t tx0_ = 0, ty0_ = 0, tx1_ = 0, ty1_ = 0;
  uint32_t x_ = 0, y_ = 0, dx_ = 0, dy_ = 0;
  int64_t* budget_ = nullptr;
};

struct PiSet {
  PiTile tile;
  std::vector<PacketIterator> iterators;
};

// The iterators of tile `tileno`: one per POC entry, or one for the tile's progression. Fails
// with "jpx: unsupported: too many packets" when the flag table would pass kMaxPackets.
// REQUIRES: the tile's component records are read; `budget` outlives the iterators.
base::Result<std::unique_ptr<PiSet>> PiCreateDecode(const Image& image, const Cp& cp,
                                                    uint32_t tileno, int64_t* budget);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_PI_H_

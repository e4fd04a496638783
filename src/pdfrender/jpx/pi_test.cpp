/*
 * Checks the packet iterators against a second, independent enumeration of the same tile. Open
 * turns a PiCase into real codestream headers, so the iterators run on parameters that went
 * through the marker readers. BruteForce lists the tile's packets from the geometry, sorts them by
 * each progression's keys and drops repeats; the first test requires the iterators to give the
 * identical sequence. The second test covers the size of the flag table, the work budget, POC
 * entries that select nothing and the packet limit.
 */
#include "pdfrender/jpx/pi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pdfrender/jpx/codestream_test_util.h"
#include "pdfrender/jpx/decode.h"

namespace tavry::pdfrender::jpx {
namespace {

using Packet = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;  // layer, res, comp, precinct

// One progression as it is written into the POC marker, fields in payload order. Ranges are
// half-open: res0 = 0 with res1 = 2 selects resolutions 0 and 1. Layers have an end but no start,
// so a later entry covers the lower layers again and relies on the emitted flags to skip them.
struct PocEntry {
  uint8_t res0, comp0;
  uint16_t lay1;
  uint8_t res1, comp1, prg;
};

struct PiCase {
  const char* name;
  SizParams siz;
  uint8_t levels;
  std::vector<uint8_t> precincts;  // empty: maximal precincts
  uint16_t layers;
  uint8_t prg;
  std::vector<PocEntry> pocs;
  uint32_t tileno = 0;
};

// Builds the headers up to the first SOT and opens them. A failure is recorded here but returns
// null, so callers must assert the pointer before using it. Qcd gets one step size per band: the
// lowest band plus three for each level, so 7 for two levels.
std::unique_ptr<J2k> Open(const PiCase& c) {
  CodParams cod;
  cod.levels = c.levels;
  cod.layers = c.layers;
  cod.prg = c.prg;
  if (!c.precincts.empty()) {
    cod.scod = 1;
    cod.precincts = c.precincts;
  }
  CodestreamBuilder b;
  b.Siz(c.siz).Cod(cod).Qcd(3 * c.levels + 1);
  if (!c.pocs.empty()) {
    std::vector<uint8_t> payload;
    for (const PocEntry& e : c.pocs) {
      // Components take one byte each because the cases stay at or below 256 components; the layer
      // end is always two bytes, high byte first.
      payload.insert(payload.end(), {e.res0, e.comp0, static_cast<uint8_t>(e.lay1 >> 8),
                                     static_cast<uint8_t>(e.lay1), e.res1, e.comp1, e.prg});
    }
    b.Marker(0xFF5F, payload);
  }
  auto r = OpenJ2K(b.Sot().Bytes(), Limits{});
  EXPECT_TRUE(r.ok()) << r.error().Text();
  return r.ok() ? std::move(*r) : nullptr;
}

// B.12 by brute force: every packet with the reference-grid point where its precinct starts
// (clipped to the tile), sorted by the keys of each order.
std::vector<Packet> BruteForce(const J2k& j2k, uint32_t tileno) {
  const Cp& cp = j2k.cp;
  const Tcp& tcp = cp.tcps[tileno];
  const Image& img = j2k.header_image;
  // Tiles are numbered row by row. The offset case has three tile columns, so tile 5 is column 2,
  // row 1, and starts at x = 2 + 2 × 16 = 34 and y = 1 + 16 = 17.
  uint32_t p = tileno % cp.tw, q = tileno / cp.tw;
  uint64_t tx0 = std::max<uint64_t>(img.x0, cp.tx0 + p * cp.tdx);
  uint64_t tx1 = std::min<uint64_t>(img.x1, cp.tx0 + (p + 1) * cp.tdx);
  uint64_t ty0 = std::max<uint64_t>(img.y0, cp.ty0 + q * cp.tdy);
  uint64_t ty1 = std::min<uint64_t>(img.y1, cp.ty0 + (q + 1) * cp.tdy);
  struct Entry {
    uint32_t l, r, c, k;
    uint64_t y, x;
  };
  std::vector<Entry> all;
  for (uint32_t c = 0; c < img.comps.size(); ++c) {
    const Tccp& t = tcp.tccps[c];
    uint64_t dx = img.comps[c].dx, dy = img.comps[c].dy;
    for (uint32_t r = 0; r < t.numresolutions; ++r) {
      // Number of halvings between this resolution and full size; the highest resolution has 0.
      uint32_t lv = t.numresolutions - 1 - r;
      auto ceil = [](uint64_t a, uint64_t b) { return (a + b - 1) / b; };
      uint64_t rx0 = ceil(ceil(tx0, dx), 1ull << lv), rx1 = ceil(ceil(tx1, dx), 1ull << lv);
      uint64_t ry0 = ceil(ceil(ty0, dy), 1ull << lv), ry1 = ceil(ceil(ty1, dy), 1ull << lv);
      // A resolution without samples has no precincts, hence no packets.
      if (rx0 == rx1 || ry0 == ry1) continue;
      // Precincts are anchored at coordinate 0, not at the tile corner, so the first one may begin
      // before the tile. With rx0 = 34 and precincts 8 wide, gx0 is 4 and that precinct starts at
      // 32.
      uint64_t gx0 = rx0 >> t.prcw[r], gy0 = ry0 >> t.prch[r];
      uint64_t pw = ceil(rx1, 1ull << t.prcw[r]) - gx0, ph = ceil(ry1, 1ull << t.prch[r]) - gy0;
      for (uint64_t j = 0; j < ph; ++j) {
        for (uint64_t i = 0; i < pw; ++i) {
          // Scales the start back to the reference grid: precinct size, then resolution, then
          // subsampling. Clipping makes a precinct that starts at 32 in a tile starting at 34 sort
          // at 34, where the position loops first meet it.
          uint64_t x = std::max(tx0, ((gx0 + i) << t.prcw[r] << lv) * dx);
          uint64_t y = std::max(ty0, ((gy0 + j) << t.prch[r] << lv) * dy);
          for (uint32_t l = 0; l < tcp.numlayers; ++l) {
            all.push_back({l, r, c, static_cast<uint32_t>(i + j * pw), y, x});
          }
        }
      }
    }
  }
  std::vector<Poc> progs;
  if (tcp.poc) {
    // numpocs holds the index of the last entry, not the count, hence the + 1.
    progs.assign(tcp.pocs.begin(), tcp.pocs.begin() + tcp.numpocs + 1);
  } else {
    Poc all_of;
    all_of.prg = tcp.prg;
    // An end of 33 lets through every resolution, since JPEG 2000 allows at most 32 decomposition
    // levels.
    all_of.resno1 = 33;
    all_of.compno1 = static_cast<uint32_t>(img.comps.size());
    all_of.layno1 = tcp.numlayers;
    progs.push_back(all_of);
  }
  std::vector<Packet> out;
  std::set<Packet> seen;
  for (const Poc& prog : progs) {
    std::vector<Entry> sel;
    for (const Entry& e : all) {
      if (e.l < prog.layno1 && e.r >= prog.resno0 && e.r < prog.resno1 && e.c >= prog.compno0 &&
          e.c < prog.compno1) {
        sel.push_back(e);
      }
    }
    // Every case must return the same tuple type, so unused slots hold constant zeros. The
    // positional orders pack their trailing keys in base 64, which keeps the order right only
    // while layers and resolutions stay below 64. They need no precinct number: two precincts of
    // one component and resolution never share a clipped start.
    auto key = [&](const Entry& e) {
      switch (prog.prg) {
        case ProgOrder::kLRCP:
          return std::make_tuple(e.l, e.r, e.c, uint64_t{0}, uint64_t{e.k}, 0u);
        case ProgOrder::kRLCP:
          return std::make_tuple(e.r, e.l, e.c, uint64_t{0}, uint64_t{e.k}, 0u);
        case ProgOrder::kRPCL:
          return std::make_tuple(e.r, 0u, 0u, e.y, e.x, e.c * 64 + e.l);
        case ProgOrder::kPCRL:
          return std::make_tuple(0u, 0u, 0u, e.y, e.x, (e.c * 64 + e.r) * 64 + e.l);
        default:
          return std::make_tuple(e.c, 0u, 0u, e.y, e.x, e.r * 64 + e.l);
      }
    };
    std::stable_sort(sel.begin(), sel.end(),
                     [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    for (const Entry& e : sel) {
      Packet pk{e.l, e.r, e.c, e.k};
      // `seen` outlives the loop over progressions, so a packet stays with the first one that
      // reaches it.
      if (seen.insert(pk).second) out.push_back(pk);
    }
  }
  return out;
}

TEST(PiTest, OrdersMatchBruteForce) {
  SizParams small;
  small.w = 37;
  small.h = 23;
  small.numcomps = 2;
  SizParams offset = small;
  offset.x0 = 5;
  offset.y0 = 3;
  offset.tdx = offset.tdy = 16;
  offset.tx0 = 2;
  offset.ty0 = 1;
  SizParams sub = small;
  sub.dx = sub.dy = 2;
  // Each byte holds two exponents, height in the high nibble and width in the low: 0x22 is a 4×4
  // precinct, 0x33 is 8×8. The lowest resolution comes first.
  const std::vector<uint8_t> prec = {0x22, 0x22, 0x33};
  std::vector<PiCase> cases;
  for (uint8_t prg = 0; prg < 5; ++prg) {
    cases.push_back({"maximal precincts", small, 2, {}, 2, prg, {}});
    cases.push_back({"small precincts", small, 2, prec, 3, prg, {}});
    cases.push_back({"offset tile 5", offset, 2, prec, 2, prg, {}, 5});
    cases.push_back({"subsampled", sub, 2, prec, 2, prg, {}});
  }
  // The second entry selects resolutions 0 to 3 and so covers 0 and 1 of the first again; those
  // packets must not come out twice.
  cases.push_back({"overlapping POCs",
                   small,
                   3,
                   {0x22, 0x22, 0x33, 0x33},
                   3,
                   0,
                   {{0, 0, 3, 2, 2, 0}, {0, 0, 3, 4, 2, 1}}});
  cases.push_back({"POC with positional orders",
                   small,
                   2,
                   prec,
                   2,
                   0,
                   {{1, 1, 1, 3, 2, 2}, {0, 0, 2, 2, 1, 4}, {0, 0, 2, 3, 2, 3}}});
  for (const PiCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " prg " + std::to_string(c.prg));
    auto j2k = Open(c);
    ASSERT_TRUE(j2k);
    int64_t budget = kWorkBudget;
    auto set = PiCreateDecode(j2k->header_image, j2k->cp, c.tileno, &budget);
    ASSERT_TRUE(set.ok()) << set.error().Text();
    std::vector<Packet> got;
    for (PacketIterator& pi : (*set)->iterators) {
      ASSERT_TRUE(pi.Iterate([&](const PacketIterator& p) -> base::Result<void> {
                      got.emplace_back(p.layno, p.resno, p.compno, p.precno);
                      return {};
                    }).ok());
    }
    EXPECT_EQ(got, BruteForce(*j2k, c.tileno));
    // Two empty sequences would compare equal, so this makes sure that the case tested something.
    EXPECT_FALSE(got.empty());
  }
}

TEST(PiTest, LimitsAndBounds) {
  PiCase flags{"", {}, 4, {}, 10, 0, {}};
  flags.siz.numcomps = 3;
  flags.siz.w = flags.siz.h = 64;
  flags.precincts = {0x22, 0x22, 0x22, 0x33, 0x44};  // at most 16 precincts in a resolution
  auto j2k = Open(flags);
  ASSERT_TRUE(j2k);
  int64_t budget = kWorkBudget;
  auto set = PiCreateDecode(j2k->header_image, j2k->cp, 0, &budget);
  ASSERT_TRUE(set.ok());
  // 11 × 5 resolutions × 3 components × 16 precincts = 2640: the table has room for one layer more
  // than the 10 coded, and each resolution gets the largest precinct count.
  EXPECT_EQ((*set)->tile.include.size(), 2640u);

  // The budget is shared: what one run spends the next cannot.
  int64_t small = 10;
  auto again = PiCreateDecode(j2k->header_image, j2k->cp, 0, &small);
  ASSERT_TRUE(again.ok());
  // The callback never fails, so the error can only come from the iterator itself.
  auto r = (*again)->iterators[0].Iterate(
      [](const PacketIterator&) -> base::Result<void> { return {}; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "jpx: unsupported: packet iteration exceeds the work limit");
  // The specific error wraps ErrUnsupported, so callers that test for the general one still match.
  EXPECT_TRUE(base::Is(r.error(), ErrUnsupported));

  // A POC entry starting past the components, or an unknown order, emits nothing.
  PiCase pocs{"", {}, 1, {}, 1, 0, {{0, 1, 1, 2, 1, 0}, {0, 0, 1, 2, 1, 5}}};
  // The first entry has comp0 = comp1 = 1, an empty range; the second has order 5, one past the
  // last known. Both must end without an error.
  auto p = Open(pocs);
  ASSERT_TRUE(p);
  budget = kWorkBudget;
  auto ps = PiCreateDecode(p->header_image, p->cp, 0, &budget);
  ASSERT_TRUE(ps.ok());
  int emitted = 0;
  for (PacketIterator& pi : (*ps)->iterators) {
    ASSERT_TRUE(pi.Iterate([&](const PacketIterator&) -> base::Result<void> {
                    ++emitted;
                    return {};
                  }).ok());
  }
  EXPECT_EQ(emitted, 0);

  // Too many packets: 65535 layers over 2 × 2 × 1024 precincts.
  PiCase many{"", {}, 1, {0x00, 0x11}, 65535, 0, {}};
  // Resolution 0 is 32×32 with 1×1 precincts, resolution 1 is 64×64 with 2×2, so each has 1024.
  // The product is about 268 million, four times kMaxPackets.
  many.siz.w = many.siz.h = 64;
  auto m = Open(many);
  ASSERT_TRUE(m);
  auto ms = PiCreateDecode(m->header_image, m->cp, 0, &budget);
  ASSERT_FALSE(ms.ok());
  EXPECT_EQ(ms.error().Text(), "jpx: unsupported: too many packets");
}

}  // namespace
}  // namespace tavry::pdfrender::jpx

/*
 * Builds small code-blocks in memory and compares the verdict of HtBlockPlausible on each with the
 * expected one; nothing is decoded. Most cases start from a block that Cleanup makes acceptable
 * and change what one rule looks at, so a refusal points to that rule. Block::Plausible then turns
 * the description into the record tier-2 would leave.
 */
#include "pdfrender/jpx/ht_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::pdfrender::jpx {
namespace {

// A code-block of `mb` bit-planes, `numbps` of them coded, whose cleanup segment is the first
// `lcup` bytes of `bytes` in `passes` passes, followed by a refinement segment of `lref` bytes.
struct Block {
  std::vector<uint8_t> bytes;
  uint32_t lcup = 0, lref = 0, passes = 1, refinement_passes = 0;
  uint32_t mb = 8, numbps = 8;
  int32_t roishift = 0;
  size_t split = 0;  // where the bytes fall into a second chunk; 0 for one chunk

  bool Plausible() const {
    TcdCblkDec c;
    c.mb = mb;
    c.numbps = numbps;
    c.segs.resize(2);
    c.segs[0].len = lcup;
    c.segs[0].real_num_passes = passes;
    c.segs[1].len = lref;
    c.segs[1].real_num_passes = refinement_passes;
    // The check counts passes, and reads `lref`, only for segments within numsegs, so `lref` has
    // no effect while `refinement_passes` is 0.
    c.numsegs = refinement_passes > 0 ? 2 : 1;
    std::span<const uint8_t> all(bytes);
    // Empty `bytes` give no chunk at all, which the check accepts before it looks at any length.
    if (split == 0) {
      if (!all.empty()) c.chunks.push_back(all);
    } else {
      c.chunks.push_back(all.first(split));
      c.chunks.push_back(all.subspan(split));
    }
    std::vector<uint8_t> scratch;
    return HtBlockPlausible(c, roishift, scratch);
  }
};

// `lcup` bytes whose last two say Scup = `scup`, the MEL segment opening with `mel`.
Block Cleanup(uint32_t lcup, uint32_t scup, std::vector<uint8_t> mel = {}) {
  Block b;
  b.lcup = lcup;
  b.bytes.assign(lcup, 0);
  // Scup's upper eight bits go in the last byte and its low four in the byte before, whose high
  // nibble the check masks off: 4079 is stored as 0x3F, 0xFE and read back as 16 * 254 + 15.
  b.bytes[lcup - 1] = static_cast<uint8_t>(scup >> 4);
  b.bytes[lcup - 2] = static_cast<uint8_t>(0x30 | (scup & 15));
  // Written after the length bytes, so `mel` must fit in scup - 2 bytes or it overwrites them.
  for (size_t i = 0; i < mel.size(); ++i) b.bytes[lcup - scup + i] = mel[i];
  return b;
}

TEST(HtCheckTest, SegmentsAgainstTheBlockDecodersLimits) {
  struct Case {
    std::string what;
    Block block;
    bool plausible;
  };
  std::vector<Case> cases;
  auto add = [&](std::string what, Block b, bool want) {
    cases.push_back({std::move(what), std::move(b), want});
  };
  add("plain cleanup segment", Cleanup(10, 5), true);
  Block split = Cleanup(10, 5);
  // The MEL segment starts at byte 5 and Scup sits in bytes 8 and 9, all in the second chunk, so
  // the check must index the joined bytes.
  split.split = 4;
  add("cleanup segment in two chunks", split, true);
  Block roi = Cleanup(10, 5);
  roi.roishift = 1;
  add("region of interest", roi, false);
  Block empty;
  empty.mb = 0;
  empty.bytes = {0xFF, 0xFF};
  add("no bit-planes at all", empty, true);
  Block none = Cleanup(10, 5);
  none.bytes.clear();
  add("no data", none, true);
  Block many = Cleanup(10, 5);
  // Room for 10 + 4 bytes keeps the lengths valid, leaving 1 + 3 passes as the reason to refuse.
  many.bytes.resize(14);
  many.lref = 4;
  many.refinement_passes = 3;
  add("four passes", many, false);
  Block deep = Cleanup(10, 5);
  deep.mb = deep.numbps = 31;
  add("31 bit-planes", deep, false);
  Block missing = Cleanup(10, 5);
  // 8 + 1 - 0 gives 9, above the band's 8.
  missing.numbps = 0;
  add("more missing bit-planes than the band has", missing, false);
  add("cleanup segment of one byte", Cleanup(2, 2), true);
  Block one = Cleanup(2, 2);
  one.lcup = 1;
  add("Lcup 1", one, false);
  Block past = Cleanup(10, 5);
  past.lcup = 11;
  add("Lcup past the data", past, false);
  Block ref = Cleanup(10, 5);
  ref.lref = 1;
  ref.refinement_passes = 1;
  add("refinement segment past the data", ref, false);
  add("Scup 1", Cleanup(10, 1), false);
  Block over = Cleanup(10, 5);
  over.bytes[9] = 1;  // Scup 21
  add("Scup past Lcup", over, false);
  // 4100 bytes keep Scup below Lcup, so this case and the next test the 4079 limit alone.
  add("Scup 4079", Cleanup(4100, 4079), true);
  add("Scup 4080", Cleanup(4100, 4080), false);
  add("MEL opening 0xFF 0x8F", Cleanup(10, 5, {0xFF, 0x8F}), true);
  add("MEL opening 0xFF 0x90", Cleanup(10, 5, {0xFF, 0x90}), false);
  add("MEL's third byte 0xFF before 0xA0", Cleanup(20, 10, {0, 0, 0xFF, 0xA0}), false);
  for (const Case& c : cases) EXPECT_EQ(c.block.Plausible(), c.plausible) << c.what;
}

}  // namespace
}  // namespace tavry::pdfrender::jpx

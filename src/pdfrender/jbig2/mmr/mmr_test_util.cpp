/*
 * Codes a bitmap row by row, finding changing elements by direct pixel comparison and writing
 * codes from the decoder's own source lists. EncodeMmr keeps a start column and a colour per row
 * and picks pass, vertical or horizontal mode from the next changes in this row and the one above.
 */
#include "pdfrender/jbig2/mmr/mmr_test_util.h"

#include <algorithm>
#include <cstdlib>

#include "pdfrender/jbig2/mmr/code_tables.h"

namespace tavry::jbig2::mmr {
namespace {

// Writes nothing when no entry has the value, so callers must pass one that the list holds.
void PutCode(bio::BitWriter* w, const std::vector<CodeSource>& codes, int32_t value) {
  for (const CodeSource& c : codes) {
    if (c.value == value) {
      w->Put(c.code_word, c.bit_length);
      return;
    }
  }
}

// Pixel of a row, white (0) before the start; a null row is all white.
int Px(const page::Image& img, int32_t y, int32_t x) {
  if (y < 0 || x < 0) return 0;
  return img.GetPixel(x, y);
}

// The first changing element after `from` (a pixel differing from its left neighbour) whose
// colour is `colour` (any colour when −1); the width when there is none.
int32_t NextChange(const page::Image& img, int32_t y, int32_t from, int colour) {
  for (int32_t x = from + 1; x < img.Width(); ++x) {
    int v = Px(img, y, x);
    if (v != Px(img, y, x - 1) && (colour < 0 || v == colour)) return x;
  }
  return img.Width();
}

}  // namespace

void PutMode(bio::BitWriter* w, int32_t mode) { PutCode(w, ModeCodes(), mode); }

void PutRun(bio::BitWriter* w, bool white, int32_t len) {
  const std::vector<CodeSource>& codes = white ? WhiteCodes() : BlackCodes();
  while (len >= 2560) {
    PutCode(w, codes, 2560);
    len -= 2560;
  }
  // For 200 this writes 192 and then 8. The terminating code is written even for 0, because the
  // decoder reads on until it meets a code below 64.
  if (len >= 64) PutCode(w, codes, len / 64 * 64);
  PutCode(w, codes, len % 64);
}

void EncodeMmr(const page::Image& img, bio::BitWriter* w, bool horizontal_only) {
  const int32_t width = img.Width();
  for (int32_t y = 0; y < img.Height(); ++y) {
    // Starting one column before the row lets a black pixel at column 0 count as a change.
    int32_t a0 = -1;
    int colour = 0;
    while (a0 < width) {
      int32_t a1 = NextChange(img, y, a0, -1);
      int32_t b1 = NextChange(img, y - 1, a0, 1 - colour);
      int32_t b2 = NextChange(img, y - 1, b1, -1);
      if (!horizontal_only && b2 < a1) {
        PutMode(w, kModePass);
        // The colour stays, since the current run continues below the skipped pair.
        a0 = b2;
        continue;
      }
      if (!horizontal_only && std::abs(a1 - b1) <= 3) {
        static constexpr int32_t kModes[7] = {kModeVL3, kModeVL2, kModeVL1, kModeV0,
                                              kModeVR1, kModeVR2, kModeVR3};
        // With a1 = 10 and b1 = 12 the index is 1, kModeVL2: two columns to the left.
        PutMode(w, kModes[a1 - b1 + 3]);
        a0 = a1;
        colour = 1 - colour;
        continue;
      }
      int32_t a2 = NextChange(img, y, a1, -1);
      PutMode(w, kModeHorizontal);
      // The clamp keeps the column before the row out of the first run's length.
      PutRun(w, colour == 0, a1 - std::max(a0, 0));
      PutRun(w, colour != 0, a2 - a1);
      a0 = a2;
    }
  }
}

}  // namespace tavry::jbig2::mmr

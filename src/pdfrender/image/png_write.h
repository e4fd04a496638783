// The PNG writer's inner steps, shared by its colour-type front ends and its tests.
#ifndef TAVRY_PDFRENDER_IMAGE_PNG_WRITE_H_
#define TAVRY_PDFRENDER_IMAGE_PNG_WRITE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tavry::pdfrender::image::png {

// Fills `row` (row bytes long) with the unfiltered bytes of row y. Called from several threads
// at once, each with rows of its own.
using RowFunc = std::function<void(int y, std::span<uint8_t> row)>;

struct Header {
  int width = 0;
  int height = 0;
  int color_type = 0;
  int bit_depth = 8;
  size_t row_bytes = 0;
  int pixel_bytes = 1;                          // the filters' distance
  std::vector<std::array<uint8_t, 4>> palette;  // colour type 3 only
};

// A band of rows holds this many filtered bytes, so that strips are deflated on their own.
inline constexpr size_t kStripBudget = 262144;

// Rows per strip: the budget over a filtered row, at least 1.
size_t StripRows(size_t row_bytes);

// The whole file.
std::vector<uint8_t> Write(const Header& h, const RowFunc& rows);

// Writes the filter type byte and the filtered row into out[0, row.size() + 1): Sub on the
// first row of the picture, else the cheapest of Sub, Up and Paeth (earlier wins a tie).
// `prev` is the row above, unfiltered. `scratch` is reused between calls.
void ChooseFilter(std::span<const uint8_t> row, std::span<const uint8_t> prev, int pixel_bytes,
                  bool first, std::span<uint8_t> out, std::vector<uint8_t>& scratch);

}  // namespace tavry::pdfrender::image::png

#endif  // TAVRY_PDFRENDER_IMAGE_PNG_WRITE_H_

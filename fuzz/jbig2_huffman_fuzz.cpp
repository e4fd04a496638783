// Custom Huffman tables: a table built from the input decodes back every value encoded with its
// own lines, each range at its largest offset.
#include "jbig2_fuzz.h"
#include "pdfrender/jbig2/bio/bit_writer_test_util.h"
#include "pdfrender/jbig2/huffman/table.h"

using namespace tavry::jbig2;
using jbig2_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bio::BitStream stream(bytes);
  huffman::Table table = huffman::Table::FromStream(&stream);
  if (!table.IsOK()) return 0;
  const std::vector<huffman::Code>& codes = table.Codes();
  uint32_t lower = table.LowerRangeLine();
  // Only a complete or incomplete prefix code (Kraft sum at most 1) decodes what was sent; longer
  // prefixes than 32 bits wrap.
  double kraft = 0;
  for (const huffman::Code& c : codes) {
    if (c.Codelen > 32) return 0;
    if (c.Codelen > 0) kraft += 1.0 / static_cast<double>(uint64_t{1} << c.Codelen);
  }
  if (kraft > 1.0) return 0;
  // Encode with the first line, in table order, that carries each code, as the decoder reads.
  bio::BitWriter w;
  std::vector<std::pair<int, int32_t>> sent;  // status, value
  for (uint32_t i = 0; i < table.Size() && sent.size() < 4000; ++i) {
    const huffman::Code& c = codes[i];
    if (c.Codelen <= 0 || c.Codelen > huffman::kMaxPrefixBits) continue;
    if (table.LineFor(c.Codelen, static_cast<uint32_t>(c.Code)) != static_cast<int32_t>(i))
      continue;
    w.Put(static_cast<uint32_t>(c.Code), c.Codelen);
    if (table.IsHTOOB() && i + 1 == table.Size()) {
      sent.push_back({1, 0});
      continue;
    }
    uint64_t offset = c.Val1 >= 32 ? 7 : (uint64_t{1} << c.Val1) - 1;
    w.Put(offset, c.Val1);
    int64_t v = i == lower ? int64_t{c.Val2} - static_cast<int64_t>(offset)
                           : int64_t{c.Val2} + static_cast<int64_t>(offset);
    sent.push_back({v < INT32_MIN || v > INT32_MAX ? -1 : 0, static_cast<int32_t>(v)});
  }
  bio::BitStream coded(w.Bytes());
  huffman::Decoder dec(&coded);
  for (auto [status, value] : sent) {
    int32_t got = 0;
    int s = dec.DecodeAValue(table, &got);
    Check(s == status);
    if (s == 0) Check(got == value);
    if (s < 0) break;  // a failed value leaves the position undefined for the next
  }
  return 0;
}

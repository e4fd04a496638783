// LZWDecode: any bytes encoded with the table and code widths the decoder expects (early change
// on or off) decode to themselves; arbitrary bytes decode under every cap to a prefix of the
// uncapped output.
#include <map>

#include "pdf_filter_fuzz.h"
#include "pdfrender/pdf/obj/parser.h"

using namespace pdf_filter_fuzz;

namespace {

// Checks the LZW decoder two ways: raw input is decoded under several caps, then the same input is
// encoded here and must decode to itself. Encode finds the codes and their widths, and BitWriter
// packs them high bit first, carrying at most 7 bits between calls. Finish pads the last byte with
// zero bits.
class BitWriter {
 public:
  void Put(int code, int width) {
    acc_ = acc_ << width | static_cast<uint32_t>(code);
    n_ += width;
    while (n_ >= 8) {
      out_.push_back(static_cast<char>(acc_ >> (n_ - 8)));
      n_ -= 8;
    }
  }
  std::string Finish() {
    if (n_ > 0) out_.push_back(static_cast<char>(acc_ << (8 - n_)));
    return out_;
  }

 private:
  std::string out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

std::string Encode(std::string_view in, bool early) {
  BitWriter w;
  std::map<std::pair<int, uint8_t>, int> table;
  // dec_next counts the entries a decoder holds, one behind next because the first code adds no
  // entry. Widths follow dec_next: with early change, 254 codes take 9 bits (dec_next reaches 511,
  // n 512) before 10 begins; without it, 255 do.
  int next = 258, dec_next = 258, width = 9;
  bool first = true;
  auto emit = [&](int code) {
    w.Put(code, width);
    if (!first && dec_next < 4096) dec_next++;
    first = false;
    int n = dec_next + (early ? 1 : 0);
    width = n >= 2048 ? 12 : n >= 1024 ? 11 : n >= 512 ? 10 : width;
  };
  int cur = -1;
  for (char ch : in) {
    auto c = static_cast<uint8_t>(ch);
    if (cur < 0) {
      cur = c;
      continue;
    }
    auto it = table.find({cur, c});
    if (it != table.end()) {
      cur = it->second;
      continue;
    }
    emit(cur);
    // A full table stays as it is: no clear code is sent, and later codes keep 12 bits.
    if (next < 4096) table[{cur, c}] = next++;
    cur = c;
  }
  if (cur >= 0) emit(cur);
  w.Put(257, width);
  return w.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static const auto late = [] {
    obj::Parser p("<</EarlyChange 0>>", 0);
    return p.ParseObject()->SharedDict();
  }();
  CheckCaps("LZWDecode", nullptr, in);
  CheckCaps("LZWDecode", late, in);
  for (bool early : {true, false}) {
    filter::Decoded d = DecodeOne("LZW", early ? nullptr : late, Encode(in, early), 0);
    Check(!d.error && d.bytes == in);
  }
  return 0;
}

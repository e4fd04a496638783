// FlateDecode: any bytes compressed by zlib (wrapped or raw, any level) decode to themselves,
// also with junk after the stream; arbitrary bytes decode under every cap to a prefix of the
// uncapped output.
#include <zlib.h>

#include "pdf_filter_fuzz.h"

using namespace pdf_filter_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  CheckCaps("FlateDecode", nullptr, in);
  if (size == 0) return 0;
  const int level = data[0] % 10;
  const bool raw = data[0] & 0x10;
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&z, static_cast<uLong>(size)) + 8, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  if (data[0] & 0x20) packed += "\nendstream";
  filter::Decoded d = DecodeOne("Fl", nullptr, packed, 0);
  Check(!d.error && d.bytes == in);
  return 0;
}

/*
 * Runs opj_decompress through the shell and reads back the PGX files it writes, one per component,
 * as 32-bit samples. A run that exits with an error gives an empty vector.
 */
#include "pdfrender/jpx/decode_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tavry::pdfrender::jpx {

namespace fs = std::filesystem;

std::optional<Pgx> ReadPgx(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string header;
  if (!std::getline(in, header)) return std::nullopt;
  std::istringstream h(header);
  std::string magic, order, tok;
  h >> magic >> order;
  if (magic != "PG" || (order != "ML" && order != "LM")) return std::nullopt;
  Pgx p;
  h >> tok;
  // The sign may stand alone, be joined to the precision or be absent: "+ 8", "+8" and "8" all
  // mean 8 bits unsigned.
  if (tok == "+" || tok == "-") {
    p.sgnd = tok == "-";
    h >> tok;
  } else if (tok[0] == '+' || tok[0] == '-') {
    p.sgnd = tok[0] == '-';
    tok = tok.substr(1);
  }
  p.prec = static_cast<uint32_t>(std::stoul(tok));
  h >> p.w >> p.h;
  std::vector<uint8_t> body((std::istreambuf_iterator<char>(in)), {});
  // Whole bytes per sample: a precision of 12 takes 2.
  size_t nb = p.prec <= 8 ? 1 : p.prec <= 16 ? 2 : 4;
  if (body.size() < size_t{p.w} * p.h * nb) return std::nullopt;
  p.samples.resize(size_t{p.w} * p.h);
  for (size_t i = 0; i < p.samples.size(); ++i) {
    uint32_t v = 0;
    for (size_t b = 0; b < nb; ++b) {
      size_t at = order == "ML" ? b : nb - 1 - b;
      v = v << 8 | body[i * nb + at];
    }
    int32_t s = static_cast<int32_t>(v);
    // Sign extension for 1- and 2-byte samples: 0xFF gives 255 − 256 = −1. Four bytes already fill
    // the int32_t.
    if (p.sgnd && nb < 4 && (v >> (8 * nb - 1)) != 0) s -= int32_t{1} << (8 * nb);
    p.samples[i] = s;
  }
  return p;
}

std::vector<Pgx> OpjDecompress(const std::string& path, uint32_t reduce,
                               const std::string& scratch) {
  fs::create_directories(scratch);
  std::string out = scratch + "/ref.pgx";
  // Leftovers from an earlier file with more components would be read below as this one's.
  for (const auto& e : fs::directory_iterator(scratch)) fs::remove(e.path());
  std::string cmd = "opj_decompress -i '" + path + "' -o '" + out + "' -r " +
                    std::to_string(reduce) + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  std::vector<Pgx> comps;
  // Components are numbered from 0; the first missing or unreadable file ends the list.
  for (int c = 0;; ++c) {
    auto p = ReadPgx(scratch + "/ref_" + std::to_string(c) + ".pgx");
    if (!p) break;
    comps.push_back(std::move(*p));
  }
  return comps;
}

}  // namespace tavry::pdfrender::jpx

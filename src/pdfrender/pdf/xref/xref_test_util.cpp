/*
 * Assembles PDF files in memory, computing the offsets and lengths, and opens them through File. A
 * PdfBuilder appends objects to one string and notes where each begins; WithTable and WithObjStm
 * turn those notes into a classic table or a cross-reference stream. Both leave the builder they
 * start from unchanged, so one builder can yield several files. Bodies and keys go in exactly as
 * given.
 */
#include "pdfrender/pdf/xref/xref_test_util.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>

namespace tavry::pdfrender::xref::testing {

PdfBuilder& PdfBuilder::Obj(uint32_t num, std::string_view body, uint16_t gen) {
  // Taken before the append, so it is the offset of the object's header. Writing a number twice
  // keeps both bodies but records the later one.
  offsets_[num] = Size();
  data_ += fmt::format("{} {} obj\n{}\nendobj\n", num, gen, body);
  return *this;
}

std::string PdfBuilder::WithTable(std::string_view trailer_keys) const {
  // One more than the highest number, because the table starts at object 0. With objects 1 and 5
  // written it is 6, and rows 0, 2, 3 and 4 are free.
  const uint32_t size = offsets_.empty() ? 1 : offsets_.rbegin()->first + 1;
  std::string out = data_;
  const size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n", size);
  for (uint32_t n = 0; n < size; n++) {
    auto it = offsets_.find(n);
    // A row must be exactly 20 bytes, the space before the newline included, since readers reach
    // row n by multiplying.
    out += it == offsets_.end() ? "0000000000 65535 f \n"
                                : fmt::format("{:010d} 00000 n \n", it->second);
  }
  out +=
      fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", size, trailer_keys, xref);
  return out;
}

PdfBuilder WithCatalog() {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  return b;
}

std::string StreamBody(std::string_view dict_keys, std::string_view data) {
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict_keys, data.size(), data);
}

std::string XrefStream(uint32_t num, const std::vector<std::vector<uint64_t>>& rows,
                       std::string_view widths, std::string_view keys) {
  std::vector<int> w;
  for (char c : widths) {
    // Each digit is a width of its own: "[1 4 2]" gives 1, 4 and 2.
    if (c >= '0' && c <= '9') w.push_back(c - '0');
  }
  std::string bytes;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); i++) {
      // High byte first: 300 in a width of 2 becomes the bytes 1 and 44.
      for (int k = w[i] - 1; k >= 0; k--) bytes.push_back(static_cast<char>(row[i] >> (8 * k)));
    }
  }
  return fmt::format("{} 0 obj\n", num) +
         StreamBody(fmt::format("/Type /XRef /W {} {}", widths, keys), bytes) + "\nendobj\n";
}

std::string ObjStmBody(const std::vector<std::pair<uint32_t, std::string>>& members,
                       std::string_view keys, bool deflate) {
  std::string header, body;
  for (const auto& [num, text] : members) {
    // Offsets count from /First, the header's length. Members 5 "ab" and 6 "c" give the header "5
    // 0 6 3 " and /First 8.
    header += fmt::format("{} {} ", num, body.size());
    body += text + "\n";
  }
  return StreamBody(fmt::format("/Type /ObjStm /N {} /First {} {}{}", members.size(), header.size(),
                                keys, deflate ? " /Filter /FlateDecode" : ""),
                    deflate ? Deflate(header + body) : header + body);
}

std::string WithObjStm(const PdfBuilder& objects, uint32_t stm,
                       const std::vector<std::pair<uint32_t, std::string>>& in_stream,
                       std::string_view trailer_keys, bool deflate) {
  PdfBuilder b = objects;
  b.Obj(stm, ObjStmBody(in_stream, "", deflate));
  std::map<uint32_t, std::vector<uint64_t>> rows;
  for (uint32_t n : b.Numbers()) rows[n] = {1, static_cast<uint64_t>(b.Offset(n)), 0};
  // Type 2 rows hold the object stream's number and the index within it. Set after the type 1
  // rows, they win where a number is in both.
  for (size_t i = 0; i < in_stream.size(); i++) rows[in_stream[i].first] = {2, stm, i};
  // The cross-reference stream takes the next number up and has no row for itself; the table and
  // /Size end just before it.
  const uint32_t xref_num = rows.rbegin()->first + 1;
  std::vector<std::vector<uint64_t>> table;
  for (uint32_t n = 0; n < xref_num; n++) {
    auto it = rows.find(n);
    table.push_back(it == rows.end() ? std::vector<uint64_t>{0, 0, 0} : it->second);
  }
  return b.Bytes() +
         XrefStream(xref_num, table, "[1 4 2]",
                    fmt::format("/Size {} {}", xref_num, trailer_keys)) +
         fmt::format("startxref\n{}\n%%EOF\n", b.Size());
}

Opened MustOpen(std::string data, Options opt) {
  // The bytes get a heap string of their own so that their address holds when Opened is moved.
  Opened out{std::make_unique<std::string>(std::move(data)), nullptr};
  base::Result<std::unique_ptr<File>> f = File::Open(*out.data, std::move(opt));
  if (f.ok()) {
    out.file = std::move(f).value();
  } else {
    ADD_FAILURE() << f.error().Text();
  }
  return out;
}

std::string Deflate(std::string_view data) {
  // The worst-case size; compress then sets `n` to the length really written, and the string is
  // cut to it.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &n,
               reinterpret_cast<const Bytef*>(data.data()),
               static_cast<uLong>(data.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(n);
  return out;
}

}  // namespace tavry::pdfrender::xref::testing

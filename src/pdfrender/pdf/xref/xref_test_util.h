// Small PDF files written by hand for the tests of the file layer.
//
//   PdfBuilder b;
//   b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
//   b.Obj(2, "<< /Type /Pages /Kids [] >>");
//   std::string bytes = b.WithTable("/Root 1 0 R");
#ifndef TAVRY_PDFRENDER_PDF_XREF_XREF_TEST_UTIL_H_
#define TAVRY_PDFRENDER_PDF_XREF_XREF_TEST_UTIL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::xref::testing {

class PdfBuilder {
 public:
  PdfBuilder() : data_("%PDF-1.7\n") {}

  // "N G obj\n<body>\nendobj\n", remembering where its header lies.
  PdfBuilder& Obj(uint32_t num, std::string_view body, uint16_t gen = 0);
  PdfBuilder& Raw(std::string_view bytes) {
    data_ += bytes;
    return *this;
  }
  int64_t Offset(uint32_t num) const { return offsets_.at(num); }
  int64_t Size() const { return static_cast<int64_t>(data_.size()); }
  std::vector<uint32_t> Numbers() const {
    std::vector<uint32_t> out;
    for (const auto& [n, off] : offsets_) out.push_back(n);
    return out;
  }
  const std::string& Bytes() const { return data_; }

  // A classic table of one subsection from 0 over every object written (numbers not written are
  // free), then "trailer << /Size n <trailer_keys> >>", startxref and %%EOF.
  std::string WithTable(std::string_view trailer_keys) const;
  // Only the file's objects and "%%EOF": no cross-reference data at all.
  std::string WithoutXref() const { return data_ + "%%EOF\n"; }

 private:
  std::string data_;
  std::map<uint32_t, int64_t> offsets_;
};

// A builder holding a catalog (object 1) and an empty page tree (object 2).
PdfBuilder WithCatalog();

// A stream object's body with the right /Length added to `dict_keys`.
std::string StreamBody(std::string_view dict_keys, std::string_view data);

// A cross-reference stream object "N 0 obj ... endobj" holding `rows`, each field written
// big-endian in the width `widths` gives it ("[1 2 1]").
std::string XrefStream(uint32_t num, const std::vector<std::vector<uint64_t>>& rows,
                       std::string_view widths, std::string_view keys);

// An object stream's body holding `members` (number and text each), with /N and /First right,
// its data compressed when `deflate` is set.
std::string ObjStmBody(const std::vector<std::pair<uint32_t, std::string>>& members,
                       std::string_view keys = "", bool deflate = false);

// A file of `objects` written as they are, then `in_stream` packed into one object stream
// numbered `stm`, and a cross-reference stream listing them all.
std::string WithObjStm(const PdfBuilder& objects, uint32_t stm,
                       const std::vector<std::pair<uint32_t, std::string>>& in_stream,
                       std::string_view trailer_keys, bool deflate = false);

// A file opened together with the bytes it reads, which live as long as it.
struct Opened {
  std::unique_ptr<std::string> data;
  std::unique_ptr<File> file;  // null when Open failed, which is a test failure

  File* operator->() const { return file.get(); }
};
Opened MustOpen(std::string data, Options opt = {});

// `data` compressed as a zlib stream, for /FlateDecode.
std::string Deflate(std::string_view data);

}  // namespace tavry::pdfrender::xref::testing

#endif  // TAVRY_PDFRENDER_PDF_XREF_XREF_TEST_UTIL_H_

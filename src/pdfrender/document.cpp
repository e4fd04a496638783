/*
 * Opens a PDF from bytes and answers questions about its pages and metadata. OpenBytes builds the
 * file layer, then the document layer on top of it, and hands both to a Document, which owns them
 * for the later calls.
 */
#include <fmt/format.h>

#include <utility>

#include "pdfrender/renderer.h"
#include "pdfrender/text/text_string.h"

namespace tavry::pdfrender {

base::Result<std::unique_ptr<Document>> OpenBytes(std::string_view data, const OpenOptions& opt) {
  return guard::Recover<std::unique_ptr<Document>>(
      "quirnalt: open", [&]() -> base::Result<std::unique_ptr<Document>> {
        base::Result<std::unique_ptr<xref::File>> file =
            xref::File::Open(data, {.max_stream = opt.max_stream, .password = opt.password});
        if (!file.ok()) {
          // These two causes become errors of this layer; any other error passes through
          // unchanged.
          if (base::Is(file.error(), xref::ErrPassword)) return ErrPasswordRequired;
          if (base::Is(file.error(), xref::ErrNoObjects)) return ErrNotPDF;
          return file.error();
        }
        base::Result<std::unique_ptr<doc::Doc>> d = doc::Doc::Open(**file);
        if (!d.ok()) return d.error();
        // Moving the pointer leaves the File object where it is, so the Doc opened on it still
        // refers to the same object.
        return std::unique_ptr<Document>(new Document(std::move(*file), std::move(*d)));
      });
}

Document::Document(std::unique_ptr<xref::File> file, std::unique_ptr<doc::Doc> doc)
    : file_(std::move(file)), doc_(std::move(doc)), spaces_(*file_), images_(*file_, &spaces_) {}

base::Result<PageGeometry> Document::PageInfo(int index) const {
  const doc::Page* p = PageAt(index);
  if (p == nullptr) return ErrPageIndex;
  auto [w, h] = p->Size();
  return PageGeometry{.width = w, .height = h, .rotation = p->rotate, .user_unit = p->user_unit};
}

base::Result<std::string> Document::MetaText(std::string_view key) const {
  return guard::Recover<std::string>("quirnalt: meta text", [&]() -> base::Result<std::string> {
    obj::Object info = file_->Resolve(obj::Get(file_->Trailer(), "Info"));
    auto [d, is_dict] = info.Dict();
    // A missing Info dictionary, like a missing or non-string entry below, gives empty text and
    // not an error, so callers cannot tell it from an empty value.
    if (!is_dict) return std::string();
    auto [s, is_str] = file_->Resolve(d->Get(key)).Str();
    if (!is_str) return std::string();
    return text::TextToUTF8(text::DecodeTextString(s));
  });
}

}  // namespace tavry::pdfrender

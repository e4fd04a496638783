/*
 * Decides which images are deferred and writes such an image, with all it refers to, as a small
 * PDF file. Number gives a source object its new number and queues it; writing a queued object
 * passes its references back to Number, so the queue grows until everything reachable is copied.
 * The image must be numbered first to become object 1, then WriteAll must succeed, and Finish
 * comes last, once, because it moves the output away.
 */
#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/floats.h"
#include "pdfrender/image/blob.h"
#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::image {
namespace {

// Bounds the recursion through directly nested arrays and dictionaries. References do not add
// depth, as their targets are queued.
constexpr int kMaxValueDepth = 64;

// These bytes would end the name or be misread in it, so "A B" is written A#20B.
bool NameByteEscaped(uint8_t c) {
  return c <= 0x20 || c >= 0x7F || c == '#' || lex::IsDelimiter(c);
}

void AppendName(std::string* out, std::string_view name) {
  *out += '/';
  for (char ch : name) {
    const auto c = static_cast<uint8_t>(ch);
    if (NameByteEscaped(c)) {
      *out += fmt::format("#{:02X}", c);
    } else {
      *out += ch;
    }
  }
}

class BlobWriter {
 public:
  explicit BlobWriter(const xref::File& file) : file_(file) {}

  // Returns the new number for `ref`, the same one each time it is met. A stream passed in is
  // queued as it is, without a fetch. If a fetch fails, the entry stays null and is written as
  // such, so the reference still has a target.
  int Number(obj::Ref ref, std::shared_ptr<const obj::Stream> stream) {
    // The zero reference identifies no object, so two of them must not share an entry.
    const bool remembered = ref != obj::Ref{};
    if (remembered) {
      if (auto it = numbers_.find(ref); it != numbers_.end()) return it->second;
    }
    Queued q;
    if (stream != nullptr) {
      q.stream = std::move(stream);
    } else if (auto got = file_.Get(ref); got.ok()) {
      if (got->Stream().second) {
        q.stream = got->SharedStream();
      } else {
        q.value = *got;
      }
    }
    queue_.push_back(std::move(q));
    const int n = static_cast<int>(queue_.size());
    // Recorded before the object is written, so a cycle back to it finds this number and ends.
    if (remembered) numbers_.emplace(ref, n);
    return n;
  }

  // Writes every queued object, which queues the objects they refer to; false past the cap.
  bool WriteAll() {
    for (size_t i = 1; i <= queue_.size(); ++i) {
      // An object queued by the last write brings another pass, so the cap is checked for it too.
      if (queue_.size() > kMaxBlobObjects) return false;
      Object(i);
    }
    return true;
  }

  // The catalog takes the number after the last copied object, and Size also counts the free entry
  // 0: three objects give catalog 4 and Size 5.
  std::string Finish(const Source& src) {
    const size_t n = queue_.size();
    offsets_.push_back(static_cast<int64_t>(out_.size()));
    out_ += fmt::format("{} 0 obj\n<</Type/Catalog>>\nendobj\n", n + 1);
    const size_t xref = out_.size();
    out_ += fmt::format("xref\n0 {}\n0000000000 65535 f \n", n + 2);
    // Table entries must be exactly 20 bytes, which is why a space precedes the newline.
    for (int64_t off : offsets_) out_ += fmt::format("{:010d} 00000 n \n", off);
    out_ += fmt::format(
        "trailer\n<</Size {}/Root {} 0 R/QuirnaltImage 1 0 R/QuirnaltFill [{} {} {} {}]>>\n", n + 2,
        n + 1, BlobReal(src.fill[0]), BlobReal(src.fill[1]), BlobReal(src.fill[2]),
        BlobReal(src.alpha));
    out_ += fmt::format("startxref\n{}\n%%EOF\n", xref);
    return std::move(out_);
  }

 private:
  struct Queued {
    std::shared_ptr<const obj::Stream> stream;
    obj::Object value;  // null for a target that could not be fetched
  };

  void Object(size_t i) {
    // Written before the offset is taken, so object 1 starts at byte 9.
    if (i == 1) out_ += "%PDF-1.7\n";
    offsets_.push_back(static_cast<int64_t>(out_.size()));
    out_ += fmt::format("{} 0 obj\n", i);
    // Copied: writing may queue more objects and move the queue.
    const Queued q = queue_[i - 1];
    if (q.stream != nullptr) {
      // The data stays encoded, so the Filter and DecodeParms copied below still describe it.
      const std::string data = file_.Encoded(*q.stream);
      std::string head = "<<";
      const obj::Dict* d = q.stream->dict.get();
      for (size_t k = 0; k < obj::Len(d); ++k) {
        auto [key, value] = d->At(k);
        // Replaced by the size of the data actually written; copying it could also pull in a
        // referenced length object.
        if (key == "Length") continue;
        AppendName(&head, key);
        head += ' ';
        Value(&head, value, 1);
      }
      out_ += head;
      out_ += fmt::format("/Length {}>>\nstream\n", data.size());
      out_ += data;
      out_ += "\nendstream\nendobj\n";
      return;
    }
    std::string text;
    Value(&text, q.value, 0);
    out_ += text;
    out_ += "\nendobj\n";
  }

  void Value(std::string* out, const obj::Object& o, int depth) {
    // Deeper values are replaced by null, which keeps the file well formed.
    if (depth > kMaxValueDepth) {
      *out += "null";
      return;
    }
    switch (o.kind()) {
      case obj::Kind::kBool:
        *out += o.Bool().first ? "true" : "false";
        return;
      case obj::Kind::kInt:
        *out += std::to_string(o.Int().first);
        return;
      case obj::Kind::kReal:
        *out += BlobReal(o.Number().first);
        return;
      case obj::Kind::kString: {
        *out += '<';
        // Hex needs no escaping for any byte. The cast keeps a negative char from printing a minus
        // sign.
        for (char c : o.Str().first) *out += fmt::format("{:02x}", static_cast<uint8_t>(c));
        *out += '>';
        return;
      }
      case obj::Kind::kName:
        AppendName(out, o.Name().first);
        return;
      case obj::Kind::kArray: {
        *out += '[';
        bool first = true;
        for (const obj::Object& e : o.Array().first) {
          if (!first) *out += ' ';
          first = false;
          Value(out, e, depth + 1);
        }
        *out += ']';
        return;
      }
      case obj::Kind::kDict: {
        *out += "<<";
        const obj::Dict* d = o.Dict().first;
        for (size_t k = 0; k < d->Len(); ++k) {
          auto [key, value] = d->At(k);
          AppendName(out, key);
          *out += ' ';
          Value(out, value, depth + 1);
        }
        *out += ">>";
        return;
      }
      // Only the new number is written here; the target waits in the queue.
      case obj::Kind::kRef:
        *out += fmt::format("{} 0 R", Number(o.Ref().first, nullptr));
        return;
      default:
        *out += "null";
        return;
    }
  }

  const xref::File& file_;
  absl::flat_hash_map<obj::Ref, int> numbers_;
  // Entry k is object k + 1, so entries are never removed or reordered.
  std::vector<Queued> queue_;
  std::string out_;
  // Byte positions in object order, the catalog's last, as the table lists them.
  std::vector<int64_t> offsets_;
};

}  // namespace

std::string BlobReal(double v) {
  if (!std::isfinite(v)) return "0";
  std::string s = base::FormatFloatF(v);
  // Without the point the value would read back as an integer.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

bool Deferrable(const xref::File& file, const obj::Stream& stream) {
  if (LastCodec(file, stream.dict.get())) return true;
  auto [mask, ok] = file.Resolve(obj::Get(stream.dict.get(), "SMask")).Stream();
  return ok && LastCodec(file, mask->dict.get());
}

std::optional<std::string> DeferBlob(const xref::File& file, const Source& src) {
  if (src.stream == nullptr || !Deferrable(file, *src.stream)) return std::nullopt;
  BlobWriter w(file);
  // Handing over the stream makes this work even for an image whose ref is zero.
  w.Number(src.stream->ref, src.stream);
  if (!w.WriteAll()) return std::nullopt;
  return w.Finish(src);
}

}  // namespace tavry::pdfrender::image

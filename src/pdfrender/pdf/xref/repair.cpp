// Repair by scanning: object headers found in the bytes stand in for cross-reference data that is
// broken or missing.
#include <algorithm>

#include "pdfrender/pdf/lex/lex.h"
#include "pdfrender/pdf/obj/parser.h"
#include "pdfrender/pdf/xref/repair_internal.h"
#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/pdf/xref/xref_internal.h"

namespace tavry::pdfrender::xref {
namespace {

using obj::Object;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The offsets where the keyword "trailer" stands as a whole token followed by "<<".
std::vector<int64_t> TrailerHits(std::string_view data) {
  std::vector<int64_t> out;
  for (int64_t p : internal::FindAll(data, "trailer")) {
    if (p > 0 && lex::IsRegular(data[p - 1])) continue;
    size_t q = static_cast<size_t>(p) + 7;
    if (q < data.size() && lex::IsRegular(data[q])) continue;
    while (q < data.size() && lex::IsSpace(data[q])) q++;
    if (data.substr(q, 2) == "<<") out.push_back(p);
  }
  return out;
}

}  // namespace

namespace internal {

std::optional<Header> HeaderBefore(std::string_view data, size_t pos) {
  size_t i = pos;
  while (i > 0 && lex::IsSpace(data[i - 1])) i--;
  size_t j = i;
  while (j > 0 && IsDigit(data[j - 1]) && i - j <= 5) j--;
  if (j == i || i - j > 5) return std::nullopt;
  if (j == 0 || !lex::IsSpace(data[j - 1])) return std::nullopt;
  while (j > 0 && lex::IsSpace(data[j - 1])) j--;
  size_t k = j;
  while (k > 0 && IsDigit(data[k - 1]) && j - k <= 10) k--;
  if (k == j || j - k > 10) return std::nullopt;
  if (k > 0 && lex::IsRegular(data[k - 1])) return std::nullopt;
  const int64_t num = lex::ParseInt(data.substr(k, j - k));
  if (num >= kMaxEntries) return std::nullopt;
  return Header{static_cast<uint32_t>(num), static_cast<int64_t>(k)};
}

}  // namespace internal

void File::Scan() const {
  for (int64_t p = internal::FindFrom(data_, "obj", 0); p >= 0;
       p = internal::FindFrom(data_, "obj", p + 3)) {
    const size_t after = static_cast<size_t>(p) + 3;
    if (after < data_.size() && lex::IsRegular(data_[after])) continue;
    if (auto h = internal::HeaderBefore(data_, static_cast<size_t>(p))) {
      repaired_[h->num] = h->offset;
      headers_.push_back(h->offset);
    }
  }
}

void File::EnsureScanned() const {
  std::call_once(repair_once_, [this] { Scan(); });
}

int64_t File::ScanBound(int64_t offset) const {
  auto it = std::upper_bound(headers_.begin(), headers_.end(), offset);
  return it == headers_.end() ? static_cast<int64_t>(data_.size()) : *it;
}

base::Result<void> File::Rebuild() {
  EnsureScanned();
  if (repaired_.empty()) return ErrNoObjects;
  entries_.Clear();
  std::vector<uint32_t> nums;
  nums.reserve(repaired_.size());
  for (const auto& [num, off] : repaired_) {
    entries_.Set(num, Entry{.scanned = true, .kind = EntryKind::kInUse, .off = off});
    nums.push_back(num);
  }
  std::sort(nums.begin(), nums.end());
  ClearCaches();
  trailer_ = FindTrailer();
  // Object streams of an encrypted file read only once its handler is set up.
  if (!crypt_) {
    AdoptEncryption(nums);
    if (trailer_) TAVRY_RETURN_IF_ERROR(SetupCrypt());
  }

  for (uint32_t i : nums) {
    base::Result<Object> o = GetAt(i, 0);
    if (!o.ok()) continue;
    auto [stream, is_stream] = o->Stream();
    if (!is_stream || !internal::TypeIs(stream->dict.get(), "ObjStm")) continue;
    base::Result<std::shared_ptr<const ObjStm>> members = DecodeObjStm(i, 1);
    if (!members.ok()) continue;
    for (size_t j = 0; j < (*members)->nums.size(); j++) {
      const uint32_t m = (*members)->nums[j];
      if (entries_.Get(m).known) continue;
      entries_.Set(
          m, Entry{.kind = EntryKind::kCompressed, .stm = i, .idx = static_cast<uint32_t>(j)});
    }
  }

  if (!trailer_ || !RootOK()) {
    if (auto [num, found] = FindCatalog(nums.back()); found) {
      if (!trailer_) trailer_ = std::make_shared<obj::Dict>(2);
      trailer_->Set("Root", Object::MakeRef(num, 0));
    }
  }
  if (!trailer_) return ErrNoCatalog;
  return base::Ok();
}

std::shared_ptr<obj::Dict> File::FindTrailer() const {
  const std::vector<int64_t> hits = TrailerHits(data_);
  std::shared_ptr<obj::Dict> best;
  for (size_t i = 0; i < hits.size(); i++) {
    // Parsed only up to the next trailer or header, so that an unbalanced "(" in one trailer does
    // not make every later one read to the end of the file.
    const int64_t from = hits[i] + 7;
    int64_t end = std::min(ScanBound(from),
                           i + 1 < hits.size() ? hits[i + 1] : static_cast<int64_t>(data_.size()));
    obj::Parser parser(data_.substr(0, static_cast<size_t>(end)), from);
    base::Result<Object> o = parser.ParseObject();
    if (o.ok() && obj::Has(o->Dict().first, "Root")) best = o->SharedDict();
  }
  if (!best) {
    std::vector<int64_t> offsets;
    for (const auto& [num, off] : repaired_) offsets.push_back(off);
    std::sort(offsets.rbegin(), offsets.rend());
    for (int64_t off : offsets) {
      obj::Parser parser(data_.substr(0, static_cast<size_t>(ScanBound(off))), off);
      base::Result<obj::Indirect> ind = parser.ParseIndirect();
      if (!ind.ok()) continue;
      const obj::Dict* d = ind->object.Dict().first;
      if (internal::IsXRefDict(d) && d->Has("Root")) {
        best = ind->object.SharedDict();
        break;
      }
    }
  }
  // A copy: the trailer may have its /Root replaced, and parsed objects are never changed.
  return best ? std::make_shared<obj::Dict>(*best) : nullptr;
}

void File::AdoptEncryption(const std::vector<uint32_t>& nums) {
  if (trailer_ && trailer_->Has("Encrypt")) return;
  // The trailer that named the handler may be the damaged part; the handler's own dictionary
  // still says the file is encrypted, and reading it as plain text would only give noise.
  for (uint32_t num : nums) {
    base::Result<Object> o = GetAt(num, 0);
    if (!o.ok()) continue;
    const obj::Dict* d = o->Dict().first;
    if (d == nullptr || d->Get("Filter").Name().first != "Standard" || !d->Has("O") ||
        !d->Has("U")) {
      continue;
    }
    if (!trailer_) trailer_ = std::make_shared<obj::Dict>(3);
    trailer_->Set("Encrypt", Object::MakeRef(num, 0));
    if (!trailer_->Has("ID")) trailer_->Set("ID", ScannedID(nums));
    return;
  }
}

Object File::ScannedID(const std::vector<uint32_t>& nums) const {
  // The file identifier (which older handlers hash into the key) from a damaged trailer that
  // still parses as an object.
  for (auto it = nums.rbegin(); it != nums.rend(); ++it) {
    base::Result<Object> o = GetAt(*it, 0);
    if (!o.ok()) continue;
    const obj::Dict* d = o->Dict().first;
    if (d != nullptr && d->Has("Root") && d->Get("ID").Array().second) return d->Get("ID");
  }
  return Object();
}

std::pair<uint32_t, bool> File::FindCatalog(uint32_t max) const {
  std::vector<uint32_t> nums = entries_.Numbers();
  for (auto it = nums.rbegin(); it != nums.rend(); ++it) {
    if (*it > max) continue;
    base::Result<Object> o = GetAt(*it, 0);
    if (!o.ok() || o->kind() != obj::Kind::kDict) continue;
    const obj::Dict* d = o->Dict().first;
    if (internal::TypeIs(d, "Catalog") && d->Has("Pages")) return {*it, true};
  }
  return {0, false};
}

}  // namespace tavry::pdfrender::xref

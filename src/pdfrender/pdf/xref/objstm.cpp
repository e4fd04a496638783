// Objects stored in object streams: each stream decoded and parsed once, then served from the
// File's object-stream cache.
#include <fmt/format.h>

#include <algorithm>

#include "base/mutex.h"
#include "pdfrender/pdf/lex/lex.h"
#include "pdfrender/pdf/obj/parser.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::xref {
namespace {

using obj::Object;

constexpr int64_t kMaxMembers = int64_t{1} << 20;

// How many object-stream decodings the current thread has under way. A thread inside one never
// waits for another thread's: two threads each decoding a stream whose /Length lies in the
// other's would otherwise wait for each other for ever.
thread_local int decodings_in_progress = 0;

}  // namespace

base::Result<Object> File::FromObjStm(uint32_t stm, uint32_t idx, uint32_t num, int depth) const {
  std::shared_ptr<const ObjStm> decoded;
  std::shared_ptr<StmFlight> flight;
  bool mine = false;
  {
    base::MutexLock lock(stm_mu_);
    if (auto it = objstms_.find(stm); it != objstms_.end()) {
      decoded = it->second;
    } else if (auto ft = flights_.find(stm); ft != flights_.end() && decodings_in_progress == 0) {
      flight = ft->second;
      flight->cv.Wait(lock, [&] { return flight->done; });
      decoded = flight->result;
    } else if (ft == flights_.end()) {
      flight = std::make_shared<StmFlight>();
      flights_.emplace(stm, flight);
      mine = true;
    }
  }
  if (decoded == nullptr) {
    decodings_in_progress++;
    base::Result<std::shared_ptr<const ObjStm>> r = DecodeObjStm(stm, depth + 1);
    decodings_in_progress--;
    base::MutexLock lock(stm_mu_);
    if (r.ok()) decoded = objstms_.try_emplace(stm, *r).first->second;
    if (mine) {
      flight->result = decoded;
      flight->done = true;
      flights_.erase(stm);
      flight->cv.NotifyAll();
    }
    if (!r.ok()) return r.error();
  }
  if (idx < decoded->nums.size() && decoded->nums[idx] == num) return decoded->vals[idx];
  for (size_t i = 0; i < decoded->nums.size(); i++) {
    if (decoded->nums[i] == num) return decoded->vals[i];
  }
  return base::Error::New(fmt::format("xref: object {} not in object stream {}", num, stm));
}

base::Result<std::shared_ptr<const ObjStm>> File::DecodeObjStm(uint32_t stm, int depth) const {
  TAVRY_ASSIGN_OR_RETURN(Object o, GetAt(stm, depth));
  auto [stream, is_stream] = o.Stream();
  if (!is_stream)
    return base::Error::New(fmt::format("xref: object {} is not an object stream", stm));
  const int64_t n = Resolve(obj::Get(stream->dict.get(), "N")).Int().first;
  const int64_t first = Resolve(obj::Get(stream->dict.get(), "First")).Int().first;
  if (n > kMaxMembers || n < 0 || first < 0) {
    return base::Error::New("xref: object stream header out of range");
  }
  filter::Decoded d = Decode(*stream);
  // Bytes a filter we lack stopped at are not the members.
  if (d.error && (d.bytes.empty() || base::Is(*d.error, filter::ErrUnknownFilter))) {
    return *d.error;
  }
  const std::string& data = d.bytes;
  const auto size = static_cast<int64_t>(data.size());
  if (size < first) return base::Error::New("xref: object stream /First beyond its data");

  std::vector<std::pair<uint32_t, int64_t>> pairs;  // number, absolute offset
  lex::Scanner header(std::string_view(data).substr(0, static_cast<size_t>(first)));
  for (int64_t i = 0; i < n; i++) {
    lex::Token a = header.Next(), b = header.Next();
    if (a.kind != lex::Kind::kInteger || b.kind != lex::Kind::kInteger) break;
    const int64_t num = lex::ParseInt(a.raw), off = lex::ParseInt(b.raw);
    if (num < 0 || num >= kMaxEntries || off < 0 || off > size - first) continue;
    pairs.emplace_back(static_cast<uint32_t>(num), first + off);
  }

  // Each distinct offset is parsed once, and only up to the next larger one: members listed many
  // times, or pointing into one huge value, cost no more than the data itself.
  std::vector<int64_t> offsets;
  for (const auto& p : pairs) offsets.push_back(p.second);
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<Object> parsed(offsets.size());
  for (size_t i = 0; i < offsets.size(); i++) {
    const int64_t end = i + 1 < offsets.size() ? offsets[i + 1] : size;
    obj::Parser parser(std::string_view(data).substr(0, static_cast<size_t>(end)), offsets[i]);
    if (base::Result<Object> v = parser.ParseObject(); v.ok()) parsed[i] = std::move(v).value();
  }

  auto out = std::make_shared<ObjStm>();
  out->nums.reserve(pairs.size());
  out->vals.reserve(pairs.size());
  for (const auto& [num, off] : pairs) {
    const size_t at = std::lower_bound(offsets.begin(), offsets.end(), off) - offsets.begin();
    out->nums.push_back(num);
    out->vals.push_back(parsed[at]);
  }
  return std::shared_ptr<const ObjStm>(std::move(out));
}

}  // namespace tavry::pdfrender::xref

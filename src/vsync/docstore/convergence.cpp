/*
 * Turns convergence marks into JSON and back, and holds the marks, the futile push counts and a
 * one-entry digest cache in memory, with separate mutexes for each. Saved picks the marks that
 * ConvergedMarksJson writes out, and what ParseConvergedMarks reads comes back through Restore.
 * The parser is all or nothing: one malformed bucket fails the whole text.
 */
#include "vsync/docstore/convergence.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/quote.h"
#include "vsync/docstore/key_digest.h"

namespace tavry::vsync {
namespace {

void WriteDigest(base::JsonWriter& w, const Hash32& d) {
  w.BeginArray();
  for (uint8_t b : d) w.Uint(b);
  w.EndArray();
}

std::optional<Hash32> ReadDigest(const nlohmann::json& v) {
  if (!v.is_array() || v.size() != 32) return std::nullopt;
  Hash32 out{};
  for (size_t i = 0; i < 32; ++i) {
    // The unsigned test refuses negative numbers and fractions, and the range test comes before
    // the narrowing cast, which would turn 256 into 0.
    if (!v[i].is_number_unsigned() || v[i].get<uint64_t>() > 255) return std::nullopt;
    out[i] = uint8_t(v[i].get<uint64_t>());
  }
  return out;
}

std::optional<ConvergedAt> ReadMark(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  ConvergedAt mark;
  for (auto [name, into] : {std::pair{"remote", &mark.remote}, std::pair{"local", &mark.local}}) {
    auto it = v.find(name);
    std::optional<Hash32> d = it == v.end() ? std::nullopt : ReadDigest(*it);
    if (!d) return std::nullopt;
    *into = *d;
  }
  // A mark without "gen" is accepted and keeps generation 0; one holding 65536 is refused, as the
  // cast would wrap it to 0.
  if (auto it = v.find("gen"); it != v.end()) {
    if (!it->is_number_unsigned() || it->get<uint64_t>() > 65535) return std::nullopt;
    mark.gen = uint16_t(it->get<uint64_t>());
  }
  return mark;
}

}  // namespace

std::string ConvergedMarksJson(const ConvergedMarks& marks) {
  base::JsonWriter w;
  w.BeginObject();
  for (const auto& [bucket, mark] : marks) {
    w.Key(bucket).BeginObject();
    WriteDigest(w.Key("remote"), mark.remote);
    WriteDigest(w.Key("local"), mark.local);
    w.Field("gen", mark.gen).EndObject();
  }
  w.EndObject();
  return w.Finish().value();
}

base::Result<ConvergedMarks> ParseConvergedMarks(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, which is not an object and so
  // gets the same error as a JSON array.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return base::Error::New("vsync: convergence marks: not a JSON object");
  ConvergedMarks out;
  for (const auto& [bucket, v] : doc.items()) {
    std::optional<ConvergedAt> mark = ReadMark(v);
    if (!mark) {
      return base::Error::New(
          fmt::format("vsync: convergence mark of bucket {} is malformed", base::Quote(bucket)));
    }
    out[bucket] = *mark;
  }
  return out;
}

std::optional<ConvergedAt> ConvergenceMarks::Get(const std::string& bucket) const {
  base::MutexLock lock(converged_mu_);
  auto it = converged_.find(bucket);
  if (it == converged_.end()) return std::nullopt;
  return it->second;
}

void ConvergenceMarks::Set(const std::string& bucket, const ConvergedAt& mark) {
  base::MutexLock lock(converged_mu_);
  converged_[bucket] = mark;
}

void ConvergenceMarks::Pushed(const std::string& bucket, const Hash32& keys_digest) {
  base::MutexLock lock(converged_mu_);
  // Looks up with find, since operator[] would create a mark of zero digests for a bucket that
  // never converged. Both sides change under one lock, so Get cannot see just one of them updated.
  auto it = converged_.find(bucket);
  if (it == converged_.end()) return;
  XorInto(it->second.remote, keys_digest);
  XorInto(it->second.local, keys_digest);
}

ConvergedMarks ConvergenceMarks::Saved() const {
  base::MutexLock lock(converged_mu_);
  ConvergedMarks out;
  for (const auto& [bucket, mark] : converged_) {
    // The saved form has no field for `deferred`, so a deferred mark written out would come back
    // as an ordinary one.
    if (!mark.deferred) out[bucket] = mark;
  }
  return out;
}

void ConvergenceMarks::Restore(const ConvergedMarks& saved) {
  base::MutexLock lock(converged_mu_);
  // try_emplace lets a mark already in memory win over the saved one, which may be older.
  for (const auto& [bucket, mark] : saved) converged_.try_emplace(bucket, mark);
}

void ConvergenceMarks::NotePushFutility(const std::string& bucket, bool futile) {
  base::MutexLock lock(futile_mu_);
  if (futile) {
    ++futile_[bucket];
  } else {
    futile_.erase(bucket);
  }
}

std::pair<std::string, int64_t> ConvergenceMarks::FutilePushes() const {
  base::MutexLock lock(futile_mu_);
  std::pair<std::string, int64_t> best{"", 0};
  for (const auto& [bucket, count] : futile_) {
    // The strict comparison settles ties by key order: with a at 2 and b at 2, a is returned.
    if (count > best.second) best = {bucket, count};
  }
  return best;
}

std::optional<Hash32> DigestCache::At(int64_t mark) const {
  base::MutexLock lock(mu_);
  // Only the exact write mark matches: a digest put at 7 answers neither 6 nor 8.
  if (!entry_ || entry_->first != mark) return std::nullopt;
  return entry_->second;
}

void DigestCache::Put(int64_t mark, const Hash32& digest) {
  base::MutexLock lock(mu_);
  entry_ = {mark, digest};
}

}  // namespace tavry::vsync

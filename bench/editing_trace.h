// The recorded editing sessions under shared/bench-data/editing-traces: gzip-compressed JSON of
// { startContent, endContent, txns: [{ time, patches: [[pos, del, ins], ...] }] }. The traces are
// ASCII, so positions count bytes and code points alike.
#ifndef TAVRY_BENCH_EDITING_TRACE_H_
#define TAVRY_BENCH_EDITING_TRACE_H_

#include <zlib.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavry::bench {

struct Patch {
  uint64_t pos;
  uint64_t del;
  std::string ins;
};

struct Trace {
  std::string start;
  std::string end;
  std::vector<std::vector<Patch>> txns;
};

inline std::string ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(file, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(file);
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return out;
}

// The trace by name ("seph-blog1", "rustcode", "sveltecomponent"), read afresh.
inline Trace LoadEditingTrace(const std::string& name) {
  std::string path =
      std::string(TAVRY_SHARED_DIR) + "/bench-data/editing-traces/" + name + ".json.gz";
  nlohmann::json json = nlohmann::json::parse(ReadGzip(path));
  Trace trace{json["startContent"], json["endContent"], {}};
  for (const auto& txn : json["txns"]) {
    std::vector<Patch> patches;
    for (const auto& p : txn["patches"]) patches.push_back(Patch{p[0], p[1], p[2]});
    trace.txns.push_back(std::move(patches));
  }
  return trace;
}

// The same, read once per process.
inline const Trace& EditingTrace(const std::string& name) {
  static std::map<std::string, Trace> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, LoadEditingTrace(name)).first;
  return it->second;
}

inline size_t PatchCount(const Trace& trace) {
  size_t n = 0;
  for (const auto& txn : trace.txns) n += txn.size();
  return n;
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_EDITING_TRACE_H_

// The record "verified.json" of a model's folder: each verified file's digest and size when it
// was verified, so that a start of the program trusts a file without hashing it again.
//
//   {"files":{"model.ort":{"sha256":"<hex>","size":118387688}}}
//
// Written compact with the names sorted, through "verified.json.tmp" and a rename. Entries are
// added or replaced, never removed. A missing, oversized or undecodable record reads as empty.
#ifndef TAVRY_MODELFETCH_INTERNAL_RECORD_H_
#define TAVRY_MODELFETCH_INTERNAL_RECORD_H_

#include <cstdint>
#include <map>
#include <string>

namespace tavry::modelfetch::internal {

inline constexpr const char* kRecordName = "verified.json";

struct RecordEntry {
  std::string sha256;
  int64_t size = 0;
  bool operator==(const RecordEntry&) const = default;
};

using Record = std::map<std::string, RecordEntry>;

Record ReadRecord(const std::string& folder);
// Failures are ignored: a record that could not be written only costs a hash at the next start.
void WriteRecord(const std::string& folder, const Record& record);

}  // namespace tavry::modelfetch::internal

#endif  // TAVRY_MODELFETCH_INTERNAL_RECORD_H_

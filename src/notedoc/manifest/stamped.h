// Stamped values: a text that carries its own time, "<decimal Unix ms>@<value>", so that
// concurrent edits of a folder, a tree name, a chain or a liveness flag settle on the latest.
//
//   std::string kept = StampedStr(doc, entry, "folder");   // the latest concurrent value
//   auto [at, folder] = SplitStamped(kept);
//   doc.Put(entry, "folder", NewStr(Stamp(NextStamp(now, kept), id)));
//
// A text without an at sign, or whose number before it does not parse, has the stamp 0. Of two
// texts the later is the one with the greater stamp, or on equal stamps the greater in byte
// order; any text is later than the empty one.
//
// Thread safety: pure functions.
#ifndef TAVRY_NOTEDOC_MANIFEST_STAMPED_H_
#define TAVRY_NOTEDOC_MANIFEST_STAMPED_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

// The stamp: the decimal digits before the first at sign; 0 without one, or when they are no
// number that fits 64 bits.
int64_t StampOf(std::string_view text);
// Whether `a` is later than `b`.
bool LaterChain(std::string_view a, std::string_view b);
// The later of the non-empty concurrent text values under `key`; empty when none.
std::string StampedStr(const Reader& r, ObjId obj, std::string_view key);
// Of `kept` and `candidate`, the later one.
void KeepLater(std::string& kept, std::string_view candidate);
// The stamp and the text after the first at sign; {0, ""} without one.
std::pair<int64_t, std::string> SplitStamped(std::string_view text);
// "<at>@<value>".
std::string Stamp(int64_t at, std::string_view value);

// The stamp a writer puts over `kept`: `at`, or one more than the kept stamp when that is not
// below it (saturating). A value once written with a far-future stamp would otherwise win for
// ever, and no later edit could move or revive what it names.
int64_t NextStamp(int64_t at, std::string_view kept);

// The chain form: the value part is folder ids joined with "/".
std::string JoinChain(int64_t at, const std::vector<std::string>& chain);
// The stamp and the ids; {0, {}} without an at sign, no ids when nothing follows it.
std::pair<int64_t, std::vector<std::string>> SplitChain(std::string_view text);
// The ids joined with "/", the form chains are compared in.
std::string JoinedIDs(const std::vector<std::string>& chain);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_STAMPED_H_

// The fields of one streamed chat-completions chunk that the client reads, and a quick scan that
// takes them from a chunk of the usual shape without building a JSON tree.
//
//   ChunkFields f;
//   if (!ScanChunk(payload, f)) ...   // not the usual shape: parse it in full, which decides
//
// A reply comes as thousands of small chunks; building and freeing a tree for each cost several
// times what reading the reply from the socket does. The scan accepts only valid JSON, and gives
// up (false) on anything it does not read exactly as a full parse would: "\u" escapes, a
// duplicate key it reads, a field of another type, a count that is no whole number, deep nesting,
// bytes that are not UTF-8.
//
// Thread safety: pure.
#ifndef TAVRY_ASSIST_INTERNAL_CHUNK_SCAN_H_
#define TAVRY_ASSIST_INTERNAL_CHUNK_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::assist::internal {

struct ChoiceFields {
  std::string content;
  size_t reasoning_bytes = 0;  // of "reasoning" and "reasoning_content"
  std::string finish;          // "finish_reason"; empty when null or missing

  bool operator==(const ChoiceFields&) const = default;
};

struct ChunkFields {
  bool has_usage = false;
  int64_t prompt_tokens = 0;
  int64_t completion_tokens = 0;
  bool has_timings = false;
  double prompt_ms = 0;
  double predicted_ms = 0;
  std::vector<ChoiceFields> choices;

  bool operator==(const ChunkFields&) const = default;
};

// Fills `out` from a chunk of the usual shape and gives true; false leaves the decision to a full
// parse (`out` is then unspecified).
bool ScanChunk(std::string_view payload, ChunkFields& out);

// Fills `out` by a full parse; gives what is not of a chunk's shape, if anything. "null" is a
// chunk without fields; keys not read here are ignored.
std::optional<std::string_view> ParseChunk(std::string_view payload, ChunkFields& out);

// The quick scan where it decides, else the full parse.
std::optional<std::string_view> ReadChunk(std::string_view payload, ChunkFields& out);

}  // namespace tavry::assist::internal

#endif  // TAVRY_ASSIST_INTERNAL_CHUNK_SCAN_H_

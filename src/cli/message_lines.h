// The lines of `tavry mcp`'s standard input: one JSON-RPC message a line, read through a buffer of
// bounded size. A line too long to relay is still read to its end, so the next one is found, and
// its message's "id" is picked out on the way without keeping the line.
//
//   while (auto line = ReadMessageLine(std::cin, kMaxMessageLine)) {
//     if (line->too_long) answer(line->id, "request too large"); else relay(line->text);
//   }
//
// Thread safety: a free function over one stream; the stream is the caller's to guard.
#ifndef TAVRY_CLI_MESSAGE_LINES_H_
#define TAVRY_CLI_MESSAGE_LINES_H_

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace tavry::cli {

struct MessageLine {
  std::string text;       // the line without its line feed; empty when too long
  bool too_long = false;  // the line held `max` bytes or more
  std::string id;         // a too-long message's top-level "id" as JSON, or "null" when none
};

// The next line of `in`, or none at the end of input. A line of `max` bytes or more is reported
// too long; memory stays within `max` and a small buffer however long the line.
std::optional<MessageLine> ReadMessageLine(std::istream& in, size_t max);

// Finds the top-level "id" member of a JSON object given in pieces, without keeping the text:
// for a message too long to read whole. Only a number or a text counts as an id.
class IdScanner {
 public:
  void Feed(std::string_view bytes);
  // The id as JSON text, or "null" when the text was no object or held no usable id.
  std::string Id() const;

 private:
  void Step(char c);
  void StepOutsideString(char c);

  static constexpr size_t kMaxKey = 8;  // longer keys are not "id"
  static constexpr size_t kMaxId = 256;
  int depth_ = 0;
  bool started_ = false, object_ = false;
  bool in_string_ = false, escape_ = false;
  bool expect_key_ = false, in_key_ = false;
  bool capturing_ = false, captured_ = false;
  std::string key_, value_;
};

}  // namespace tavry::cli

#endif  // TAVRY_CLI_MESSAGE_LINES_H_

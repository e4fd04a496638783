#include "cli/message_lines.h"

#include <array>
#include <nlohmann/json.hpp>

#include "base/trim_space.h"

namespace tavry::cli {
namespace {

constexpr size_t kChunk = 64 * 1024;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void IdScanner::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (captured_ || (started_ && !object_)) return;
    Step(c);
  }
}

void IdScanner::Step(char c) {
  if (!started_) {
    if (IsJsonSpace(c)) return;
    started_ = true;
    object_ = c == '{';
  }
  // The id's value ends at the comma or brace that closes it at the top level.
  if (capturing_ && !in_string_ && depth_ == 1 && (c == ',' || c == '}')) {
    capturing_ = false;
    captured_ = true;
    return;
  }
  if (capturing_) {
    if (value_.size() == kMaxId) {
      capturing_ = false;
      captured_ = true;
      value_.clear();
      return;
    }
    value_ += c;
  }
  if (!in_string_) {
    StepOutsideString(c);
    return;
  }
  if (escape_) {
    escape_ = false;
  } else if (c == '\\') {
    escape_ = true;
  } else if (c == '"') {
    in_string_ = false;
    return;
  }
  if (in_key_ && key_.size() <= kMaxKey) key_ += c;
}

void IdScanner::StepOutsideString(char c) {
  switch (c) {
    case '"':
      in_string_ = true;
      in_key_ = depth_ == 1 && expect_key_;
      if (in_key_) key_.clear();
      break;
    case '{':
    case '[':
      ++depth_;
      if (depth_ == 1) expect_key_ = true;
      break;
    case '}':
    case ']':
      --depth_;
      break;
    case ':':
      if (depth_ != 1) break;
      expect_key_ = false;
      if (in_key_ && key_ == "id") capturing_ = true;
      in_key_ = false;
      break;
    case ',':
      if (depth_ == 1) expect_key_ = true;
      break;
    default:
      break;
  }
}

std::string IdScanner::Id() const {
  if (!captured_ && !capturing_) return "null";
  nlohmann::json id = nlohmann::json::parse(base::TrimSpace(value_), nullptr, false);
  if (!id.is_number() && !id.is_string()) return "null";
  return id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<MessageLine> ReadMessageLine(std::istream& in, size_t max) {
  MessageLine line;
  IdScanner scan;
  std::array<char, kChunk> chunk;
  bool any = false;
  auto take = [&](size_t n) {
    std::string_view piece(chunk.data(), n);
    if (!line.too_long && line.text.size() + n >= max) {
      line.too_long = true;
      scan.Feed(line.text);
      std::string().swap(line.text);
    }
    if (line.too_long) {
      scan.Feed(piece);
    } else {
      line.text.append(piece);
    }
  };
  for (;;) {
    in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    auto n = static_cast<size_t>(in.gcount());
    if (in.eof()) {
      take(n);
      if (n == 0 && !any) return std::nullopt;
      break;
    }
    any = true;
    if (in.fail()) {  // the chunk is full: the line goes on
      in.clear();
      take(n);
      continue;
    }
    take(n - 1);  // the line feed was read, not stored
    break;
  }
  if (line.too_long) line.id = scan.Id();
  return line;
}

}  // namespace tavry::cli

// The compact JSON text of an nlohmann value, spelled as the JSON writer spells it: "<", ">" and
// "&" as \u003c style, invalid UTF-8 as U+FFFD, numbers in their shortest form (1.0 as 1),
// infinities and NaN as null. Plain runs of a string are copied whole, several times faster than
// nlohmann's own dump, and nesting of any depth is written without recursion.
//
//   std::string text = base::JsonText(nlohmann::ordered_json{{"a", "<b>"}});  //
//   {"a":"\u003cb\u003e"}
//
// Thread safety: a pure function.
#ifndef TAVRY_BASE_JSON_TEXT_H_
#define TAVRY_BASE_JSON_TEXT_H_

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace tavry::base {
namespace internal {

template <typename Int>
void AppendJsonInt(std::string& out, Int v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// A scalar, or the opening of an array or object; answers whether `v` is a container left open.
template <typename J>
bool OpenJsonValue(std::string& out, const J& v) {
  switch (v.type()) {
    case J::value_t::array:
      out += '[';
      return true;
    case J::value_t::object:
      out += '{';
      return true;
    case J::value_t::string:
      AppendJsonString(out, v.template get_ref<const std::string&>());
      return false;
    case J::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return false;
    case J::value_t::number_integer:
      AppendJsonInt(out, v.template get<int64_t>());
      return false;
    case J::value_t::number_unsigned:
      AppendJsonInt(out, v.template get<uint64_t>());
      return false;
    case J::value_t::number_float: {
      const double d = v.template get<double>();
      out += std::isfinite(d) ? FormatJsonNumber(d) : "null";
      return false;
    }
    case J::value_t::binary:
      out += v.dump();
      return false;
    case J::value_t::null:
    case J::value_t::discarded:
      break;
  }
  out += "null";
  return false;
}

}  // namespace internal

template <typename J>
std::string JsonText(const J& value) {
  std::string out;
  struct Level {
    const J* node;
    typename J::const_iterator next;
  };
  std::vector<Level> open;
  if (internal::OpenJsonValue(out, value)) open.push_back({&value, value.cbegin()});
  while (!open.empty()) {
    Level& top = open.back();
    const bool is_object = top.node->is_object();
    if (top.next == top.node->cend()) {
      out += is_object ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (top.next != top.node->cbegin()) out += ',';
    const typename J::const_iterator item = top.next++;
    if (is_object) {
      AppendJsonString(out, item.key());
      out += ':';
    }
    // `top` may move as the stack grows.
    if (internal::OpenJsonValue(out, *item)) open.push_back({&*item, item->cbegin()});
  }
  return out;
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_JSON_TEXT_H_

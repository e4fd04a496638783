#include "appshell/json_text.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "base/json_writer.h"

namespace tavry::appshell {
namespace {

template <typename Int>
void AppendInt(std::string& out, Int v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// A scalar, or the opening of an array or object; answers whether `v` is a container left open.
bool Open(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::array:
      out += '[';
      return true;
    case Json::value_t::object:
      out += '{';
      return true;
    case Json::value_t::string:
      base::AppendJsonString(out, v.get_ref<const std::string&>());
      return false;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return false;
    case Json::value_t::number_integer:
      AppendInt(out, v.get<int64_t>());
      return false;
    case Json::value_t::number_unsigned:
      AppendInt(out, v.get<uint64_t>());
      return false;
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      out += std::isfinite(d) ? base::FormatJsonNumber(d) : "null";
      return false;
    }
    case Json::value_t::binary:
      out += v.dump();
      return false;
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
  }
  out += "null";
  return false;
}

}  // namespace

std::string JsonText(const Json& value) {
  std::string out;
  struct Level {
    const Json* node;
    Json::const_iterator next;
  };
  std::vector<Level> open;
  if (Open(out, value)) open.push_back({&value, value.cbegin()});
  while (!open.empty()) {
    Level& top = open.back();
    const bool is_object = top.node->is_object();
    if (top.next == top.node->cend()) {
      out += is_object ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (top.next != top.node->cbegin()) out += ',';
    const Json::const_iterator item = top.next++;
    if (is_object) {
      base::AppendJsonString(out, item.key());
      out += ':';
    }
    // `top` may move as the stack grows.
    if (Open(out, *item)) open.push_back({&*item, item->cbegin()});
  }
  return out;
}

}  // namespace tavry::appshell

#include "cli/json_form.h"

#include <vector>

#include "base/json_depth.h"
#include "base/json_writer.h"

namespace tavry::cli {
namespace {

using Json = nlohmann::json;

// The tree builder of nlohmann's own parser, keeping the message of a failure instead of
// throwing it.
struct Builder : nlohmann::detail::json_sax_dom_parser<Json> {
  explicit Builder(Json& into) : json_sax_dom_parser(into, false) {}
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    message = e.what();
    return false;
  }
  std::string message;
};

// Writes a scalar, or opens a container; answers whether it opened one.
bool Open(base::JsonWriter& w, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object:
      w.BeginObject();
      return true;
    case Json::value_t::array:
      w.BeginArray();
      return true;
    case Json::value_t::string:
      w.String(v.get_ref<const std::string&>());
      break;
    case Json::value_t::boolean:
      w.Bool(v.get<bool>());
      break;
    case Json::value_t::number_integer:
      w.Int(v.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      w.Uint(v.get<uint64_t>());
      break;
    case Json::value_t::number_float:
      w.Double(v.get<double>());
      break;
    default:
      w.Null();
  }
  return false;
}

}  // namespace

base::Result<Json> ReadJsonObject(std::string_view text) {
  if (!base::JsonDepthWithin(text, kMaxJsonDepth)) {
    return base::Error::New("it nests over " + std::to_string(kMaxJsonDepth) + " levels");
  }
  Json tree;
  Builder builder(tree);
  if (!Json::sax_parse(text, &builder) || builder.is_errored()) {
    return base::Error::New(builder.message.empty() ? "it is not JSON" : builder.message);
  }
  if (!tree.is_object())
    return base::Error::New("it holds a " + std::string(tree.type_name()) + ", not an object");
  return tree;
}

std::string JsonForm(const Json& tree) {
  base::JsonWriter w("  ");
  struct Level {
    const Json* node;
    Json::const_iterator next;
  };
  std::vector<Level> open;
  if (Open(w, tree)) open.push_back({&tree, tree.cbegin()});
  while (!open.empty()) {
    Level& top = open.back();
    if (top.next == top.node->cend()) {
      top.node->is_object() ? w.EndObject() : w.EndArray();
      open.pop_back();
      continue;
    }
    const Json::const_iterator item = top.next++;
    if (top.node->is_object()) w.Key(item.key());
    // `top` may move as the stack grows.
    if (Open(w, *item)) open.push_back({&*item, item->cbegin()});
  }
  // Only finite numbers come from a parse or from this program.
  return w.Finish().value() + "\n";
}

}  // namespace tavry::cli

// An agent host's settings file, whatever its bytes, as setup edits it. The YAML edit either
// refuses or answers the old text with one run of lines put in, which reads back as YAML holding
// the new server (a second edit finds it there); the JSON form reads back as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json_form.h"
#include "cli/yaml_server.h"

namespace {

const std::vector<std::string> kArgs = {"mcp", "--token-file", "/t/a \"b\".token"};

void CheckYAML(std::string_view text) {
  auto got = tavry::cli::SetYAMLServer(text, "mcp_servers", "tavry", "/usr/bin/tavry", kArgs);
  if (!got.ok()) return;
  size_t prefix = 0;
  while (prefix < text.size() && text[prefix] == (*got)[prefix]) ++prefix;
  if (got->size() <= text.size() || !std::string_view(*got).ends_with(text.substr(prefix))) {
    std::abort();
  }
  auto again = tavry::cli::SetYAMLServer(*got, "mcp_servers", "tavry", "/usr/bin/tavry", kArgs);
  if (again.ok() ||
      again.error().Text() != "a tavry server is there already; take it out and run setup again") {
    std::abort();
  }
}

void CheckJSON(std::string_view text) {
  auto tree = tavry::cli::ReadJsonObject(text);
  if (!tree.ok()) return;
  auto back = tavry::cli::ReadJsonObject(tavry::cli::JsonForm(*tree));
  if (!back.ok() || *back != *tree) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckYAML(text);
  CheckJSON(text);
  return 0;
}

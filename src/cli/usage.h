// The usage texts: usage lines laid out at a description column.
#ifndef TAVRY_CLI_USAGE_H_
#define TAVRY_CLI_USAGE_H_

#include <string>
#include <vector>

namespace tavry::cli {

// One usage line: its form and description, each possibly continued on further lines.
struct UsageLine {
  std::vector<std::string> form;
  std::vector<std::string> description;
};

// Two blanks and the form, blanks up to `column` and the description; a form that would reach
// the column puts its description alone on the next line, at the column. A form continues nine
// blanks in, a description at the column. Columns count characters, not bytes.
std::string Layout(const std::vector<UsageLine>& lines, size_t column);

std::string MainUsage();
std::string AgentUsage();
std::string DoctorUsage();
// Begins with a line feed.
std::string WriteUsage();

}  // namespace tavry::cli

#endif  // TAVRY_CLI_USAGE_H_

// Starts a program for a test and reads what it prints as it starts: a development server says
// where it listens and then "ready".
//
//   pid_t pid = base::StartReadingLines({TAVRY_DEVHUB, "--org", "acme"},
//                                       [&](const std::string& line) { return line != "ready"; });
//
// Nothing here fails a test on its own: a program that could not start ends with status 127.
#ifndef TAVRY_BASE_CHILD_LINES_TEST_UTIL_H_
#define TAVRY_BASE_CHILD_LINES_TEST_UTIL_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tavry::base {

// Starts `args[0]` with `args`, its standard output a pipe, and hands each line it prints, without
// its line feed, to `line` until that answers false or the output ends; the pipe is then closed.
// The child's id, or 0 when no child could be made.
pid_t StartReadingLines(std::vector<std::string> args,
                        const std::function<bool(const std::string&)>& line);

}  // namespace tavry::base

#endif  // TAVRY_BASE_CHILD_LINES_TEST_UTIL_H_

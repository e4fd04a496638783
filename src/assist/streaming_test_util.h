// Feeding a reply as a stream would deliver it: every split into two pieces and one-byte pieces,
// and a task's parser run over the pieces.
#ifndef TAVRY_ASSIST_STREAMING_TEST_UTIL_H_
#define TAVRY_ASSIST_STREAMING_TEST_UTIL_H_

#include <functional>
#include <string_view>
#include <vector>

#include "assist/task.h"

namespace tavry::assist {

// Calls `check` with the reply split at every byte boundary into two pieces, and once in pieces
// of one byte each.
inline void ForEverySplit(std::string_view reply,
                          const std::function<void(const std::vector<std::string_view>&)>& check) {
  for (size_t at = 0; at <= reply.size(); ++at) check({reply.substr(0, at), reply.substr(at)});
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < reply.size(); ++i) bytes.push_back(reply.substr(i, 1));
  check(bytes);
}

// Every result of a new parser of `task` fed `pieces` and finished.
inline std::vector<Result> ParseAll(const Task& task, const std::vector<std::string_view>& pieces) {
  std::unique_ptr<Parser> p = task.NewParser();
  std::vector<Result> all;
  for (std::string_view piece : pieces) {
    for (Result& r : p->Feed(piece)) all.push_back(std::move(r));
  }
  for (Result& r : p->Finish()) all.push_back(std::move(r));
  return all;
}

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_STREAMING_TEST_UTIL_H_

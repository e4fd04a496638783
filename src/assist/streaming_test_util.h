// Feeding a reply as a stream would deliver it: calls `check` with the reply split at every byte
// boundary into two pieces, and once in pieces of one byte each.
#ifndef TAVRY_ASSIST_STREAMING_TEST_UTIL_H_
#define TAVRY_ASSIST_STREAMING_TEST_UTIL_H_

#include <functional>
#include <string_view>
#include <vector>

namespace tavry::assist {

inline void ForEverySplit(std::string_view reply,
                          const std::function<void(const std::vector<std::string_view>&)>& check) {
  for (size_t at = 0; at <= reply.size(); ++at) check({reply.substr(0, at), reply.substr(at)});
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < reply.size(); ++i) bytes.push_back(reply.substr(i, 1));
  check(bytes);
}

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_STREAMING_TEST_UTIL_H_

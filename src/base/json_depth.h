// How deep a JSON text nests, found without parsing it, so that a body nested beyond what a
// reader allows is refused before any parser (or the value it would build) recurses into it.
//
//   if (!JsonDepthWithin(body, 64)) return refuse();
//
// Thread safety: a pure function.
#ifndef TAVRY_BASE_JSON_DEPTH_H_
#define TAVRY_BASE_JSON_DEPTH_H_

#include <cstddef>
#include <string_view>

namespace tavry::base {

// False when arrays and objects in `text` open more than `most` levels deep at some point; brackets
// inside strings do not count. Says nothing of whether `text` is otherwise valid JSON.
bool JsonDepthWithin(std::string_view text, size_t most);

}  // namespace tavry::base

#endif  // TAVRY_BASE_JSON_DEPTH_H_

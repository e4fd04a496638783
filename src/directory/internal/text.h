// Small helpers the directory readers share.
#ifndef TAVRY_DIRECTORY_INTERNAL_TEXT_H_
#define TAVRY_DIRECTORY_INTERNAL_TEXT_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavry::directory::internal {

// The first text that is not empty; empty when all are.
std::string_view FirstNonEmpty(std::initializer_list<std::string_view> texts);

// "invalid directory snapshot: <message>", wrapping ErrInvalidSnapshot.
base::Error Invalid(std::string_view message);

// "<wrapper>: more than 100000 people", wrapping `wrapper`.
base::Error TooManyPeople(const base::Error& wrapper);

}  // namespace tavry::directory::internal

#endif  // TAVRY_DIRECTORY_INTERNAL_TEXT_H_

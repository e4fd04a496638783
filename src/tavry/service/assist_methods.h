// The assistant's methods: asking the notes, tidying a text and catching up on a note's changes
// (assist_methods.cpp), the assistant's settings and state (assist_settings_methods.cpp), and
// finding and testing endpoints (assist_check_methods.cpp).
#ifndef TAVRY_TAVRY_SERVICE_ASSIST_METHODS_H_
#define TAVRY_TAVRY_SERVICE_ASSIST_METHODS_H_

#include <span>

#include "tavry/service/method_table.h"

namespace tavry {

std::span<const MethodEntry> AssistMethods();
std::span<const MethodEntry> AssistSettingsMethods();
std::span<const MethodEntry> AssistCheckMethods();

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_ASSIST_METHODS_H_

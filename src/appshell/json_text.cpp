/*
 * Forwards to base::JsonText, which does all the writing.
 */
#include "appshell/json_text.h"

#include "base/json_text.h"

namespace tavry::appshell {

std::string JsonText(const Json& value) { return base::JsonText(value); }

}  // namespace tavry::appshell

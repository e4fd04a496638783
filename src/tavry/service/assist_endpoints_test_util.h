// Chat endpoints for the assistant's method tests: replies as a fake endpoint streams them, and
// this device's endpoints saved in the settings folder.
#ifndef TAVRY_TAVRY_SERVICE_ASSIST_ENDPOINTS_TEST_UTIL_H_
#define TAVRY_TAVRY_SERVICE_ASSIST_ENDPOINTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assist/fake_endpoint_test_util.h"
#include "assist/settings.h"
#include "tavry/config/app_config.h"

namespace tavry::testing {

// One streamed piece of a reply.
inline std::string Content(const std::string& text) {
  return nlohmann::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump();
}
inline constexpr char kStop[] = R"({"choices":[{"delta":{},"finish_reason":"stop"}]})";

// A whole reply of `text`, complete.
inline assist::FakeEndpoint::Script Answer(const std::string& text) {
  return assist::FakeEndpoint::Events({Content(text), kStop, "[DONE]"});
}

// An endpoint of this machine at `url`, under a fresh id.
inline assist::Endpoint Local(const std::string& name, const std::string& url) {
  assist::Endpoint e;
  e.id = assist::NewEndpointID();
  e.name = name;
  e.kind = "llamacpp";
  e.base_url = url + "/v1";
  e.model = "m";
  return e;
}

inline void SaveEndpoints(const std::vector<assist::Endpoint>& endpoints) {
  assist::Device d;
  d.endpoints = endpoints;
  ASSERT_TRUE(assist::SaveDevice(*SettingsDir(), d).ok());
}

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_SERVICE_ASSIST_ENDPOINTS_TEST_UTIL_H_

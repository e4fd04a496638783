// Captures and plans for the tests of web capture import: a page of three strips with a line of
// text, and the callers' kind of plan, a fresh whiteboard path per import.
#ifndef TAVRY_RECONCILE_WEBIMPORT_CAPTURE_TEST_UTIL_H_
#define TAVRY_RECONCILE_WEBIMPORT_CAPTURE_TEST_UTIL_H_

#include <algorithm>
#include <functional>
#include <string>

#include "reconcile/docimport/document_vault.h"
#include "reconcile/docimport/import_test_util.h"
#include "webcapture/capture.h"
#include "webcapture/wire_builder_test_util.h"

namespace tavry::reconcile::webimport::testing {

// https://example.com/docs/guide.html at width 1280: strips of 1000, 1000 and 250, and the words
// "Hello capture world" in a row near the bottom, ten units a character.
inline webcapture::Capture SamplePage() {
  using webcapture::testing::PngStrip;
  webcapture::Capture c;
  c.url = "https://example.com/docs/guide.html";
  c.width = 1280;
  c.strips = {{PngStrip(32, 25, 0), 1000}, {PngStrip(32, 25, 7), 1000}, {PngStrip(32, 6, 9), 250}};
  const std::string words = "Hello capture world";
  for (size_t i = 0; i < words.size(); ++i) {
    const double x = 10 + 10 * static_cast<double>(i);
    c.chars.push_back({words[i], {x, 2200, x + 9, 2230}});
  }
  return c;
}

// What the callers' plan gives: a path in `folder` named after the capture ("/" read as a blank),
// numbered from 2 while the vault has a note there, and an empty document board with the name
// as its title and the address as its source.
inline std::function<docimport::NotePlan(const std::string&, const std::string&)> PlanIn(
    const docimport::DocumentVault& vault, std::string folder) {
  return [&vault, folder](const std::string& name, const std::string& source) {
    std::string base = name;
    std::replace(base.begin(), base.end(), '/', ' ');
    docimport::NotePlan plan = docimport::testing::PlanAs(name, source);
    plan.path = folder + base + ".svg";
    for (int n = 2; vault.IDForPath(plan.path); ++n) {
      plan.path = folder + base + " " + std::to_string(n) + ".svg";
    }
    return plan;
  };
}

}  // namespace tavry::reconcile::webimport::testing

#endif  // TAVRY_RECONCILE_WEBIMPORT_CAPTURE_TEST_UTIL_H_

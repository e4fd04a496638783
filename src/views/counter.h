// Counting a view's rows for the formula function `count`: the rows a view run yields, capped by
// the view's limit.
//
//   ViewCounter counter(vault);
//   std::vector<formula::Line> lines = formula::CalcWith(block, now, &counter);
#ifndef TAVRY_VIEWS_COUNTER_H_
#define TAVRY_VIEWS_COUNTER_H_

#include "formula/env.h"
#include "views/ports.h"

namespace tavry::views {

class ViewCounter : public formula::Views {
 public:
  // `vault` must outlive the counter.
  explicit ViewCounter(ViewVault& vault) : vault_(vault) {}

  // The `Total` of running `text`; the run's error when it fails.
  base::Result<int64_t> CountView(std::string_view text) override;

 private:
  ViewVault& vault_;
};

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_COUNTER_H_

/*
 * Holds the one process-wide settings object, built on first use.
 */
#include "modelfetch/settings.h"

namespace tavry::modelfetch {

Settings& Tunables() {
  static Settings settings;
  return settings;
}

}  // namespace tavry::modelfetch

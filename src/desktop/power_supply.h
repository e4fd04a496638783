// Whether the machine runs on external power, from the power-supply class in sysfs, so that
// background work that can wait is held back on a discharging battery.
//
//   if (MainsPowered()) FetchAhead();
//
// Keeps no state: the supply files are read afresh on every call, as untrusted text (a bounded
// read of a regular file). Thread safety: any thread.
#ifndef TAVRY_DESKTOP_POWER_SUPPLY_H_
#define TAVRY_DESKTOP_POWER_SUPPLY_H_

#include <string>

namespace tavry::desktop {

inline constexpr char kPowerSupplyRoot[] = "/sys/class/power_supply";

// True when a "Mains" or USB supply ("USB", "USB_C", "USB_PD") is online, and otherwise unless
// a "Battery" reports "Discharging"; true too when the folder cannot be listed or is empty.
bool MainsPowered(const std::string& root = kPowerSupplyRoot);

// The file's text with surrounding white space removed; empty when it cannot be read.
std::string ReadSys(const std::string& path);

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_POWER_SUPPLY_H_

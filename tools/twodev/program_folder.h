// A vault folder MakeDevices made, readied for a run of the program to open as its founder's
// device left it after a first open: stamped as a vault folder of this layout, its buckets named
// by the vault master's admin key from the first generation on (so that the vault's deletion at
// the node carries a notice its other devices can verify), plain note files on.
#ifndef TAVRY_TWODEV_PROGRAM_FOLDER_H_
#define TAVRY_TWODEV_PROGRAM_FOLDER_H_

#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::twodev {

// The first read, parse or write error.
base::Result<void> ReadyForProgram(const std::string& folder);

// "twodev: %s already holds a vault" for the first of `folders` that does.
base::Result<void> NoVaultIn(const std::vector<std::string>& folders);

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_PROGRAM_FOLDER_H_

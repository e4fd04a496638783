// The number and total size of the files below a folder. Folders are typed from their own
// listings and each file gets one status read relative to its open folder, with the folders of
// one depth listed in parallel: a store of ten thousand document folders is sized in tens of
// milliseconds rather than the hundreds a walk by full paths takes.
//
//   TreeSize s = SizeOfTree("/v/.tavry");   // s.files, s.bytes
//
// Thread safety: reads the file system only; any thread.
#ifndef TAVRY_BASE_TREE_SIZE_H_
#define TAVRY_BASE_TREE_SIZE_H_

#include <cstdint>
#include <string>

namespace tavry::base {

struct TreeSize {
  int64_t files = 0;  // entries that are not folders
  int64_t bytes = 0;  // their sizes summed
};

// Every entry below `root` that is not a folder counts once with its own size; symbolic links are
// counted as links, never followed. Folders that cannot be listed and entries that vanish during
// the walk are passed over; a missing root is empty.
TreeSize SizeOfTree(const std::string& root);

}  // namespace tavry::base

#endif  // TAVRY_BASE_TREE_SIZE_H_

/*
 * Reads notedoc's threads and keeps those whose id passes IsThreadID, then holds the comments of
 * the kept threads to the same test.
 */
#include "reconcile/engine/threads/thread_reads.h"

#include <algorithm>

namespace tavry::reconcile {

bool IsThreadID(std::string_view id) {
  return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::vector<notedoc::Thread> ReadThreads(const notedoc::Reader& r) {
  std::vector<notedoc::Thread> threads = notedoc::Threads(r);
  std::erase_if(threads, [](const notedoc::Thread& t) { return !IsThreadID(t.id); });
  for (notedoc::Thread& t : threads) {
    // A thread can lose its last comment here and is still returned.
    std::erase_if(t.comments, [](const notedoc::Comment& c) { return !IsThreadID(c.id); });
  }
  return threads;
}

}  // namespace tavry::reconcile

// A note's comment threads as the engine reads them: notedoc's read (texts held to what a writer
// may store), less the threads and comments whose ids no writer makes. Every id the engine hands
// out is 16 lower-case hex digits, so one that is not came from raw operations.
//
// Thread safety: pure functions.
#ifndef TAVRY_RECONCILE_ENGINE_THREADS_THREAD_READS_H_
#define TAVRY_RECONCILE_ENGINE_THREADS_THREAD_READS_H_

#include <string_view>
#include <vector>

#include "notedoc/comments.h"

namespace tavry::reconcile {

// 16 lower-case hex digits.
bool IsThreadID(std::string_view id);

std::vector<notedoc::Thread> ReadThreads(const notedoc::Reader& r);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_THREADS_THREAD_READS_H_

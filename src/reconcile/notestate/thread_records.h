// The records of a note's comment threads, as its state record keeps them: what each thread is
// about, who took part, whom it mentions, how many live comments it has and who wrote last.
//
//   std::vector<ThreadRecord> threads = ThreadRecords(doc);
//
// Thread safety: a pure function.
#ifndef TAVRY_RECONCILE_NOTESTATE_THREAD_RECORDS_H_
#define TAVRY_RECONCILE_NOTESTATE_THREAD_RECORDS_H_

#include <vector>

#include "crdt/doc.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {

// The records of the document's comment threads, in their order; at most the newest 1,000, with
// at most 64 participants and 64 mentions each, whatever a peer wrote.
std::vector<ThreadRecord> ThreadRecords(const crdt::Doc& doc);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_NOTESTATE_THREAD_RECORDS_H_

// Which recorded rejections a device hands to its store: those of a membership document that
// verify under the scope's founder, by note, their hashes decoded.
//
//   RejectedRecords r = RejectionsToTakeUp(doc, founder);
//   for (auto& [note, hashes] : r.notes) store.judging().Reject(note, hashes);
//
// Thread safety: a pure function of the document it is handed.
#ifndef TAVRY_PEOPLE_REVOCATION_REJECTED_RECORDS_H_
#define TAVRY_PEOPLE_REVOCATION_REJECTED_RECORDS_H_

#include <map>
#include <vector>

#include "crdt/doc.h"
#include "notedoc/manifest/values.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

struct RejectedRecords {
  // Every note named by 32 hex digits, with its hashes of 64 (possibly none).
  std::map<vsync::NoteID, std::vector<vsync::Hash32>> notes;
  // Membership documents, with the number of their rejected records: never taken up, since a
  // rejection could set aside the very change that removes its signer.
  std::map<vsync::NoteID, size_t> passed_over;
};

// notedoc::RejectionsUnder(doc, founder), sorted as above.
RejectedRecords RejectionsToTakeUp(const crdt::Reader& doc, const notedoc::ByteString& founder);

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_REVOCATION_REJECTED_RECORDS_H_

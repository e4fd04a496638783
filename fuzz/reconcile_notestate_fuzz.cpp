// The note-state file as found on disk: whatever parses writes back and parses to the same
// records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reconcile/notestate/note_states.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::reconcile;
  auto records = ParseStateFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!records.ok()) return 0;
  NoteStates states;
  states.Replace(*records);
  auto again = ParseStateFile(states.Marshal());
  if (!again.ok() || *again != *records) abort();
  return 0;
}

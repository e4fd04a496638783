/*
 * Passes writes through to the wrapped connection until a byte budget is spent, then sends what
 * still fits, closes the connection and returns ErrCut.
 */
#include "devnode/faulty_conn.h"

#include <algorithm>

namespace tavry::devnode {

base::Result<void> FaultyConn::Write(std::string_view bytes) {
  if (faults_.delay.count() > 0) std::this_thread::sleep_for(faults_.delay);
  if (faults_.cut_after == 0) return conn_->Write(bytes);
  uint64_t before = written_.fetch_add(bytes.size());
  if (before + bytes.size() <= faults_.cut_after) return conn_->Write(bytes);
  // With a cut at 10 and 8 bytes counted, a 5-byte write sends 2 bytes.
  uint64_t left = before < faults_.cut_after ? faults_.cut_after - before : 0;
  if (left > 0) (void)conn_->Write(bytes.substr(0, static_cast<size_t>(left)));
  (void)conn_->Close();
  return ErrCut;
}

}  // namespace tavry::devnode

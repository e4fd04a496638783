/*
 * Reads the per-user cutoffs of a manifest, each a map from note to frontier, out of the
 * concurrent copies that merging can leave behind. Cutoffs gathers the copies and the signatures
 * separately and reports, for each user, the first candidate that some signature verifies.
 * CutoffRecorded and RawCutoff read the same entries without looking at signatures.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {

namespace {

// Notes with an empty frontier are dropped, so an entry holding nothing else reads as an empty
// cutoff.
Cutoff ReadCutoff(const Reader& r, ObjId entry) {
  Cutoff out;
  for (const std::string& note : r.Keys(entry)) {
    std::string frontier = Str(r, entry, note);
    if (!frontier.empty()) out[note] = std::move(frontier);
  }
  return out;
}

struct Signature {
  std::string by;
  ByteString sig;
  int64_t at = 0;  // 0 for a cutoff of the first form
};

// Each copy of every user's entry, in visiting order.
std::map<std::string, std::vector<Cutoff>> CutoffCopies(const Reader& r) {
  std::map<std::string, std::vector<Cutoff>> out;
  for (ObjId copy : MapObjs(r, kRootObjId, "cutoffs")) {
    for (const std::string& user : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, user)) out[user].push_back(ReadCutoff(r, entry));
    }
  }
  return out;
}

std::vector<Signature> CutoffSignatures(const Reader& r, const std::string& user) {
  std::vector<Signature> out;
  for (ObjId copy : MapObjs(r, kRootObjId, "cutoffSigs")) {
    for (ObjId entry : MapObjs(r, copy, user)) {
      out.push_back({Str(r, entry, "by"), BytesOf(r, entry, "sig"), MaxInt(r, entry, "at")});
    }
  }
  return out;
}

// When copies disagree about a note, the copy visited last wins.
Cutoff Union(const std::vector<Cutoff>& copies) {
  Cutoff out;
  for (const Cutoff& c : copies) {
    for (const auto& [note, frontier] : c) out[note] = frontier;
  }
  return out;
}

}  // namespace

std::map<std::string, Cutoff> Cutoffs(const Reader& r) {
  std::map<std::string, Cutoff> out;
  // Without a 32-byte founder key no cutoff is reported at all.
  if (Founder(r).size() != 32) return out;
  std::map<std::string, std::vector<Cutoff>> copies = CutoffCopies(r);
  if (copies.empty()) return out;
  Checked checked(r);
  for (auto& [user, list] : copies) {
    std::vector<Cutoff> tries;
    // Empty and repeated copies are skipped, which saves checking the same content against every
    // signature twice.
    for (Cutoff& c : list) {
      if (!c.empty() && std::find(tries.begin(), tries.end(), c) == tries.end()) tries.push_back(c);
    }
    // The union is tried last. Copies {n1: f1} and {n2: f2} give three candidates, the third being
    // {n1: f1, n2: f2}, for a signature that covers the merged content and neither copy alone.
    Cutoff all = Union(list);
    if (all.empty()) continue;
    if (std::find(tries.begin(), tries.end(), all) == tries.end()) tries.push_back(all);
    std::vector<Signature> sigs = CutoffSignatures(r, user);
    bool found = false;
    for (const Cutoff& c : tries) {
      // Signatures are stored apart from the cutoffs, so nothing pairs them up and each candidate
      // is tried with every one. A user for whom no pair verifies is left out of the result.
      for (const Signature& s : sigs) {
        if (checked.judge().CutoffVerified(user, s.by, s.sig, c, s.at)) {
          out[user] = c;
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  return out;
}

// Any key in an entry counts here, even one whose frontier is empty, so this can be true where
// RawCutoff returns nothing.
bool CutoffRecorded(const Reader& r, const std::string& user) {
  for (ObjId copy : MapObjs(r, kRootObjId, "cutoffs")) {
    for (ObjId entry : MapObjs(r, copy, user)) {
      if (!r.Keys(entry).empty()) return true;
    }
  }
  return false;
}

std::optional<Cutoff> RawCutoff(const Reader& r, const std::string& user) {
  std::map<std::string, std::vector<Cutoff>> copies = CutoffCopies(r);
  auto it = copies.find(user);
  if (it == copies.end()) return std::nullopt;
  Cutoff all = Union(it->second);
  if (all.empty()) return std::nullopt;
  return all;
}

}  // namespace tavry::notedoc

/*
 * Turns a note's raw changes into the numbered versions and editing sessions of the history panel,
 * and writes both as JSON. NumberVersions must see the whole history oldest first, since a
 * version's number and its link to the one before come from its position. GroupVersions takes that
 * list in the same order, compares neighbours, and hands back sessions and their versions newest
 * first, so its output can't be fed in again. ParseVersionHex goes the other way, from a hash as
 * text to its bytes.
 */
#include "tavry/service/note_versions.h"

#include <algorithm>

#include "base/crypto.h"

namespace tavry {

void WriteJson(base::JsonWriter& w, const NoteVersion& v) {
  w.BeginObject()
      .Field("version", v.version)
      .Field("hash", v.hash)
      .Field("time", v.time)
      .FieldUnlessEmpty("author", v.author)
      .FieldUnlessEmpty("authorName", v.author_name)
      .Field("isSelf", v.is_self)
      .FieldUnlessEmpty("draftedBy", v.drafted_by)
      .FieldUnlessEmpty("draftedByName", v.drafted_by_name)
      .FieldUnlessEmpty("via", v.via)
      .FieldUnlessEmpty("run", v.run)
      .FieldUnlessEmpty("reverts", v.reverts)
      .FieldUnlessEmpty("props", v.props)
      .FieldUnlessEmpty("prev", v.prev)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const NoteVersionGroup& g) {
  w.BeginObject()
      .Field("session", g.session)
      .Field("hash", g.hash)
      .Field("from", g.from)
      .Field("to", g.to)
      .Field("versions", g.versions)
      .FieldUnlessEmpty("author", g.author)
      .FieldUnlessEmpty("authorName", g.author_name)
      .Field("isSelf", g.is_self)
      .FieldUnlessEmpty("via", g.via)
      .FieldUnlessEmpty("props", g.props)
      .EndObject();
}

std::vector<NoteVersion> NumberVersions(const std::vector<vsync::Version>& versions,
                                        const std::map<std::string, std::string>& names,
                                        std::string_view self) {
  std::vector<NoteVersion> out;
  out.reserve(versions.size());
  for (size_t i = 0; i < versions.size(); ++i) {
    const vsync::Version& c = versions[i];
    NoteVersion v;
    v.version = static_cast<int64_t>(i) + 1;
    v.hash = base::Hex(c.hash);
    v.time = c.time;
    v.props = c.summary == "props";
    // This version is not in the list yet, so the last entry is still the one before it.
    if (i > 0) v.prev = out.back().hash;
    // Author, client, run and revert are taken from a signed change only; an unsigned one that
    // carries a user still shows no author.
    if (c.is_signed) {
      v.author = base::Hex(c.user);
      if (auto it = names.find(v.author); it != names.end()) v.author_name = it->second;
      v.is_self = !self.empty() && self == v.author;
      v.via = c.prov.client;
      v.run = c.prov.run;
      v.reverts = c.prov.reverts;
    }
    out.push_back(std::move(v));
  }
  return out;
}

namespace {

// The gap is measured from the version just before, not from the session's start, so versions at
// minutes 0, 9 and 18 make one session. A clock that ran backwards gives a negative gap, which
// also joins.
bool GoesOn(const NoteVersion& prev, const NoteVersion& v) {
  return v.time != 0 && prev.time != 0 && v.time - prev.time <= kSessionGapMs &&
         v.author == prev.author && v.via == prev.via && v.props == prev.props;
}

}  // namespace

std::vector<NoteVersionGroup> GroupVersions(const std::vector<NoteVersion>& versions) {
  std::vector<NoteVersionGroup> out;
  for (size_t i = 0; i < versions.size(); ++i) {
    const NoteVersion& v = versions[i];
    if (i == 0 || !GoesOn(versions[i - 1], v)) {
      // The oldest version describes the session; the end time and hash set below move on with
      // each version and finish on the newest.
      NoteVersionGroup g;
      g.session = static_cast<int64_t>(out.size()) + 1;
      g.from = v.time;
      g.author = v.author;
      g.author_name = v.author_name;
      g.is_self = v.is_self;
      g.via = v.via;
      g.props = v.props;
      out.push_back(std::move(g));
    }
    NoteVersionGroup& g = out.back();
    g.to = v.time;
    g.hash = v.hash;
    g.versions.push_back(v);
  }
  // Built oldest first, so that a long session is not rebuilt at every version.
  for (NoteVersionGroup& g : out) std::reverse(g.versions.begin(), g.versions.end());
  // Sessions were numbered while oldest first, so after this the first entry has the highest
  // number.
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<vsync::Hash32> ParseVersionHex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(text);
  // The copy below writes as many bytes as were decoded, so any count but 32 must stop here.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  vsync::Hash32 hash;
  std::copy(bytes->begin(), bytes->end(), hash.begin());
  return hash;
}

}  // namespace tavry

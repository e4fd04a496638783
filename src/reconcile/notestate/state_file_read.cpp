// Reading the note-state file straight from its text into records: a vault of 10,000 notes holds
// megabytes of it, and a document tree of the whole file would cost several times the reading
// itself. A record with a value of the wrong kind is dropped alone; null reads as absent and a
// key this build does not know is passed over, whatever its value.
#include <algorithm>

#include "base/crypto.h"
#include "reconcile/notestate/json_cursor.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/notestate/record_json.h"
#include "tasks/tasks.h"

namespace tavry::reconcile {
namespace {

using Type = JsonCursor::Type;

// Reads one record's values, noting in `bad` a value of the wrong kind (which is consumed).
class Values {
 public:
  // The cursor is shared, not copied, so it has to outlive this object.
  explicit Values(JsonCursor& in) : in_(in) {}
  // Never cleared once set, so a Values object serves one record; a second one read through it
  // would inherit the first one's verdict.
  bool bad = false;

  // Skipping the value keeps the cursor in step: the rest of the record is still read to its end,
  // and the caller can go on with whatever follows it.
  void Wrong() {
    bad = true;
    in_.Skip();
  }
  void Str(std::string& into) {
    if (!in_.String(into) && !in_.Null()) Wrong();
  }
  void Bool(bool& into) {
    if (!in_.Bool(into) && !in_.Null()) Wrong();
  }
  void Int(int64_t& into) {
    bool fits = false;
    int64_t v = 0;
    if (in_.Int(v, fits)) {
      if (fits) {
        into = v;
      } else {
        // The number has already been read at this point; calling Wrong() would skip the value
        // after it as well.
        bad = true;
      }
    } else if (!in_.Null()) {
      Wrong();
    }
  }
  // Null and negative numbers both end as 0: -3 is clamped without marking the record, while a
  // number that does not fit marks it.
  void Size(size_t& into) {
    int64_t n = 0;
    Int(n);
    into = static_cast<size_t>(std::max<int64_t>(n, 0));
  }
  // Each item of a list through `item`; null items are passed over.
  template <typename F>
  void List(F item) {
    if (in_.Null()) return;
    if (!in_.BeginArray()) return Wrong();
    while (in_.NextItem()) {
      // item() must consume one value, since the loop itself takes only the nulls. ["a",null,"b"]
      // read through Strings gives two strings, with no empty entry for the null.
      if (!in_.Null()) item();
    }
  }
  // Each key of an object through `field`, with the key.
  template <typename F>
  void Object(F field) {
    if (in_.Null()) return;
    if (!in_.BeginObject()) return Wrong();
    std::string_view key;
    while (in_.NextKey(key)) field(key);
  }
  void Strings(std::vector<std::string>& into) {
    List([&] { Str(into.emplace_back()); });
  }

  void Record(NoteRecord& rec);

 private:
  void Task(std::vector<tasks::Stored>& into);
  void Thread(std::vector<ThreadRecord>& into);
  void Stamp(vsync::StoreStamp& into);
  void Heads(std::vector<vsync::Hash32>& into);

  JsonCursor& in_;
};

void Values::Task(std::vector<tasks::Stored>& into) {
  tasks::Stored& t = into.emplace_back();
  Object([&](std::string_view k) {
    if (k == "line") {
      Size(t.line);
    } else if (k == "indent") {
      Size(t.indent);
    } else if (k == "checked") {
      Bool(t.checked);
    } else if (k == "text") {
      Str(t.text);
    } else {
      in_.Skip();
    }
  });
}

void Values::Thread(std::vector<ThreadRecord>& into) {
  ThreadRecord& t = into.emplace_back();
  Object([&](std::string_view k) {
    if (k == "id") {
      Str(t.id);
    } else if (k == "open") {
      Bool(t.open);
    } else if (k == "note") {
      Bool(t.note);
    } else if (k == "detached") {
      Bool(t.detached);
    } else if (k == "participants") {
      Strings(t.participants);
    } else if (k == "mentions") {
      Strings(t.mentions);
    } else if (k == "count") {
      Int(t.count);
    } else if (k == "lastAt") {
      Int(t.last_at);
    } else if (k == "lastBy") {
      Str(t.last_by);
    } else if (k == "suggestion") {
      Bool(t.suggestion);
    } else if (k == "state") {
      Str(t.state);
    } else if (k == "batch") {
      Str(t.batch);
    } else if (k == "via") {
      Str(t.via);
    } else {
      in_.Skip();
    }
  });
}

void Values::Stamp(vsync::StoreStamp& s) {
  // Held aside until the object ends, because the keys may come in any order. 16 hex digits make
  // the 8 bytes wanted; with any other length the sizes and times already read are dropped too,
  // but `bad` is not set, so the record survives with a default stamp.
  std::string epoch;
  Object([&](std::string_view k) {
    if (k == "epoch") {
      Str(epoch);
    } else if (k == "dirMod") {
      Int(s.dir_mod);
    } else if (k == "packSize") {
      Int(s.pack_size);
    } else if (k == "packMod") {
      Int(s.pack_mod);
    } else if (k == "snapSize") {
      Int(s.snap_size);
    } else if (k == "snapMod") {
      Int(s.snap_mod);
    } else {
      in_.Skip();
    }
  });
  auto bytes = base::FromHex(epoch);
  if (bytes && bytes->size() == 8) {
    std::copy(bytes->begin(), bytes->end(), s.epoch.begin());
  } else {
    s = vsync::StoreStamp{};  // a stamp without its epoch matches nothing
  }
}

void Values::Heads(std::vector<vsync::Hash32>& into) {
  std::vector<std::string> hex;
  Strings(hex);
  // Text that is no hash costs the record its heads without setting `bad`; an item that is no
  // string sets it, through Str. With three heads and the second malformed, none is kept and the
  // third is never parsed.
  for (const std::string& h : hex) {
    auto hash = ParseHash(h);
    if (!hash) {
      into.clear();  // one unreadable head makes the rest meaningless
      return;
    }
    into.push_back(*hash);
  }
}

void Values::Record(NoteRecord& rec) {
  std::vector<tasks::Stored> stored;
  Object([&](std::string_view k) {
    if (k == "path") {
      Str(rec.path);
    } else if (k == "recordedPath") {
      Str(rec.recorded_path);
    } else if (k == "folder") {
      Str(rec.folder);
    } else if (k == "hasFolder") {
      Bool(rec.has_folder);
    } else if (k == "links") {
      List([&] {
        if (in_.Peek() != Type::kArray) return Wrong();
        Strings(rec.links.emplace_back());
      });
    } else if (k == "tasks") {
      List([&] { Task(stored); });
    } else if (k == "mentions") {
      Strings(rec.mentions);
    } else if (k == "threads") {
      List([&] { Thread(rec.threads); });
    } else if (k == "title") {
      Str(rec.title);
    } else if (k == "head") {
      Str(rec.head);
    } else if (k == "heads") {
      Heads(rec.heads);
    } else if (k == "deleted") {
      Bool(rec.deleted);
    } else if (k == "deletedAt") {
      Int(rec.deleted_at);
    } else if (k == "updatedAt") {
      Int(rec.updated_at);
    } else if (k == "bodyHash") {
      std::string hex;
      Str(hex);
      // Text that is no hash leaves body_hash as it was; only a value that is no string marks the
      // record.
      if (auto h = ParseHash(hex)) rec.body_hash = *h;
    } else if (k == "bodyLen") {
      Int(rec.body_len);
    } else if (k == "author") {
      Str(rec.author);
    } else if (k == "canvas") {
      Bool(rec.canvas);
    } else if (k == "projected") {
      Bool(rec.projected);
    } else if (k == "stamp") {
      Stamp(rec.stamp);
    } else {
      in_.Skip();
    }
  });
  // Waits for the whole object: the file keeps just line, indent, checked and text of a task, and
  // Restore builds the record's tasks from the collected list.
  rec.tasks = tasks::Restore(stored);
}

void ReadNotes(JsonCursor& in, RecordMap& records) {
  in.BeginObject();
  std::string_view key;
  while (in.NextKey(key)) {
    const std::optional<vsync::NoteID> id = ParseNoteID(key);
    if (!id || in.Peek() != Type::kObject) {
      in.Skip();  // a record that is no object, or under no id: passed over
      continue;
    }
    Values values(in);
    NoteRecord rec;
    values.Record(rec);
    // With an id listed twice, the later good record replaces the earlier; a later bad one leaves
    // the earlier in place.
    if (!values.bad) records.insert_or_assign(*id, std::move(rec));
  }
}

}  // namespace

base::Result<NoteRecord> RecordFromJSON(std::string_view json) {
  JsonCursor in(json);
  if (in.Peek() != Type::kObject) return base::Error::New("not a JSON object");
  Values values(in);
  NoteRecord rec;
  values.Record(rec);
  // Asked before `bad`, so text that breaks off inside the record is reported as malformed,
  // whatever was noted on the way.
  if (!in.Finished()) return base::Error::New("not a JSON object");
  if (values.bad) return base::Error::New("a value of the wrong kind");
  return rec;
}

base::Result<RecordMap> ParseStateFile(std::string_view text) {
  const base::Error not_object = base::Error::New("the note-state file is not a JSON object");
  // As the earlier builds read it: a byte-order mark is passed over and a NUL ends the text.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Without a NUL, find gives npos and substr keeps the whole text. Both cuts come before the
  // cursor is built, as it reads from this view.
  text = text.substr(0, text.find('\0'));
  JsonCursor in(text);
  if (!in.BeginObject()) return not_object;
  std::optional<int64_t> version;
  // Judged only after the loop, because keys may come in any order: notes can be read before the
  // version is known, and are discarded if it proves wrong. Both flags stick, so a later good
  // value does not undo an earlier bad one.
  bool version_bad = false, notes_bad = false;
  RecordMap records;
  std::string_view key;
  while (in.NextKey(key)) {
    if (key == "version") {
      int64_t v = 0;
      bool fits = false;
      const Type type = in.Peek();
      if (type == Type::kNumber) {
        in.Int(v, fits);
        if (fits) version = v;
        version_bad = version_bad || !fits;
      } else {
        // Null, an array or an object is not called bad and sets no version; if no other key sets
        // one, it counts as 0 below and ends in the version error.
        version_bad = version_bad || type == Type::kBool || type == Type::kString;
        in.Skip();
      }
    } else if (key == "notes") {
      const Type type = in.Peek();
      if (type == Type::kObject) {
        ReadNotes(in, records);
      } else {
        notes_bad = notes_bad || type != Type::kNull;
        in.Skip();
      }
    } else {
      in.Skip();
    }
  }
  // The order decides which error is told: notes of another shape in a file of another version
  // give the version error, not the one about notes.
  if (!in.Finished()) return not_object;
  if (version_bad) return base::Error::New("the note-state file's version is no number");
  if (version.value_or(0) != kStateFileVersion) return StateVersionError(version.value_or(0));
  if (notes_bad) return base::Error::New("the note-state file's notes are no object");
  return records;
}

}  // namespace tavry::reconcile

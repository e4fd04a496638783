// Reading the note-state file as a stream of JSON events straight into records: a vault of
// 10,000 notes holds megabytes of it, and a document tree of the whole file would cost several
// times the reading itself. A record with a value of the wrong kind is dropped alone. RapidJSON's
// reader is used for its speed (the file is read on every open); it runs without recursion and
// checks UTF-8, as a strict JSON reader should.
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>

#include "base/crypto.h"
#include "reconcile/notestate/note_states.h"
#include "tasks/tasks.h"

namespace tavry::reconcile {
namespace {

// This reader lets a lone low-surrogate escape through as the three bytes of a surrogate, which are
// no UTF-8; every surrogate in UTF-8 starts 0xED 0xA0..0xBF.
bool HasSurrogate(const char* s, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i + 1 < n; ++i) {
    if (p[i] == 0xED && p[i + 1] >= 0xA0) return true;
  }
  return false;
}

class StateReader {
 public:
  RecordMap records;
  std::optional<int64_t> version;
  bool version_bad = false, notes_bad = false, root_bad = false;

  bool Null() { return true; }  // null reads as absent everywhere
  bool Bool(bool v) {
    Scalar(Value{Value::kBool, v, 0, {}});
    return true;
  }
  bool Int(int v) { return Int64(v); }
  bool Int64(int64_t v) {
    Scalar(Value{Value::kInt, false, v, {}});
    return true;
  }
  bool Uint(unsigned v) { return Int64(v); }
  bool Uint64(uint64_t v) {
    if (v > static_cast<uint64_t>(INT64_MAX)) return Double(0);
    return Int64(static_cast<int64_t>(v));
  }
  bool Double(double) {
    Scalar(Value{Value::kOther, false, 0, {}});
    return true;
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Double(0); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (HasSurrogate(s, n)) return false;
    Scalar(Value{Value::kString, false, 0, std::string(s, n)});
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (HasSurrogate(s, n)) return false;
    stack_.back().key.assign(s, n);
    return true;
  }
  bool StartObject();
  bool EndObject(rapidjson::SizeType);
  bool StartArray();
  bool EndArray(rapidjson::SizeType);

 private:
  enum class Kind {
    kRoot,
    kNotes,
    kRecord,
    kLinks,
    kLink,
    kStrings,
    kTasks,
    kTask,
    kThreads,
    kThread,
    kThreadStrings,
    kStamp,
    kSkip
  };
  struct Frame {
    Kind kind;
    std::string key;
  };
  struct Value {
    enum { kBool, kInt, kString, kOther } type;
    bool b = false;
    int64_t i = 0;
    std::string s;
  };

  Kind Top() const { return stack_.back().kind; }
  const std::string& CurrentKey() const { return stack_.back().key; }
  void Push(Kind kind) { stack_.push_back({kind, ""}); }
  void Bad() { bad_ = true; }
  void Scalar(Value v);
  bool Take(const Value& v, bool& into) {
    if (v.type != Value::kBool) return Bad(), false;
    into = v.b;
    return true;
  }
  bool Take(const Value& v, int64_t& into) {
    if (v.type != Value::kInt) return Bad(), false;
    into = v.i;
    return true;
  }
  bool Take(Value& v, std::string& into) {
    if (v.type != Value::kString) return Bad(), false;
    into = std::move(v.s);
    return true;
  }
  void RecordField(Value& v);
  void TaskField(Value& v);
  void ThreadField(Value& v);
  void StampField(Value& v);

  std::vector<Frame> stack_;
  bool in_record_ = false, bad_ = false;
  vsync::NoteID id_{};
  NoteRecord rec_;
  std::vector<tasks::Stored> tasks_;
  tasks::Stored task_;
  ThreadRecord thread_;
  std::vector<std::string> strings_;
  LinkSegments link_;
  std::string epoch_;
};

void StateReader::Scalar(Value v) {
  if (stack_.empty()) {
    root_bad = true;
    return;
  }
  switch (Top()) {
    case Kind::kRoot:
      if (CurrentKey() == "version") {
        if (v.type == Value::kInt) {
          version = v.i;
        } else {
          version_bad = true;
        }
      } else if (CurrentKey() == "notes") {
        notes_bad = true;
      }
      return;
    case Kind::kRecord:
      return RecordField(v);
    case Kind::kLink:
      Take(v, link_.emplace_back());
      return;
    case Kind::kStrings:
    case Kind::kThreadStrings:
      Take(v, strings_.emplace_back());
      return;
    case Kind::kTask:
      return TaskField(v);
    case Kind::kThread:
      return ThreadField(v);
    case Kind::kStamp:
      return StampField(v);
    case Kind::kNotes:  // a record that is no object: passed over
    case Kind::kSkip:
      return;
    default:
      Bad();  // a scalar where a list of lists or objects belongs
  }
}

void StateReader::RecordField(Value& v) {
  const std::string& k = CurrentKey();
  if (k == "path") {
    Take(v, rec_.path);
  } else if (k == "recordedPath") {
    Take(v, rec_.recorded_path);
  } else if (k == "folder") {
    Take(v, rec_.folder);
  } else if (k == "hasFolder") {
    Take(v, rec_.has_folder);
  } else if (k == "title") {
    Take(v, rec_.title);
  } else if (k == "head") {
    Take(v, rec_.head);
  } else if (k == "deleted") {
    Take(v, rec_.deleted);
  } else if (k == "deletedAt") {
    Take(v, rec_.deleted_at);
  } else if (k == "updatedAt") {
    Take(v, rec_.updated_at);
  } else if (k == "bodyHash") {
    std::string hex;
    if (Take(v, hex)) {
      if (auto h = ParseHash(hex)) rec_.body_hash = *h;
    }
  } else if (k == "bodyLen") {
    Take(v, rec_.body_len);
  } else if (k == "author") {
    Take(v, rec_.author);
  } else if (k == "canvas") {
    Take(v, rec_.canvas);
  } else if (k == "projected") {
    Take(v, rec_.projected);
  } else if (k == "links" || k == "tasks" || k == "mentions" || k == "threads" || k == "heads" ||
             k == "stamp") {
    Bad();  // a scalar where a list or an object belongs
  }
}

void StateReader::TaskField(Value& v) {
  const std::string& k = CurrentKey();
  int64_t n = 0;
  if (k == "line") {
    if (Take(v, n)) task_.line = static_cast<size_t>(std::max<int64_t>(n, 0));
  } else if (k == "indent") {
    if (Take(v, n)) task_.indent = static_cast<size_t>(std::max<int64_t>(n, 0));
  } else if (k == "checked") {
    Take(v, task_.checked);
  } else if (k == "text") {
    Take(v, task_.text);
  }
}

void StateReader::ThreadField(Value& v) {
  const std::string& k = CurrentKey();
  if (k == "id") {
    Take(v, thread_.id);
  } else if (k == "open") {
    Take(v, thread_.open);
  } else if (k == "note") {
    Take(v, thread_.note);
  } else if (k == "detached") {
    Take(v, thread_.detached);
  } else if (k == "count") {
    Take(v, thread_.count);
  } else if (k == "lastAt") {
    Take(v, thread_.last_at);
  } else if (k == "lastBy") {
    Take(v, thread_.last_by);
  } else if (k == "suggestion") {
    Take(v, thread_.suggestion);
  } else if (k == "state") {
    Take(v, thread_.state);
  } else if (k == "batch") {
    Take(v, thread_.batch);
  } else if (k == "via") {
    Take(v, thread_.via);
  } else if (k == "participants" || k == "mentions") {
    Bad();
  }
}

void StateReader::StampField(Value& v) {
  const std::string& k = CurrentKey();
  vsync::StoreStamp& s = rec_.stamp;
  if (k == "epoch") {
    Take(v, epoch_);
  } else if (k == "dirMod") {
    Take(v, s.dir_mod);
  } else if (k == "packSize") {
    Take(v, s.pack_size);
  } else if (k == "packMod") {
    Take(v, s.pack_mod);
  } else if (k == "snapSize") {
    Take(v, s.snap_size);
  } else if (k == "snapMod") {
    Take(v, s.snap_mod);
  }
}

bool StateReader::StartObject() {
  if (stack_.empty()) {
    Push(Kind::kRoot);
    return true;
  }
  switch (Top()) {
    case Kind::kRoot:
      Push(CurrentKey() == "notes" ? Kind::kNotes : Kind::kSkip);
      return true;
    case Kind::kNotes:
      if (auto id = ParseNoteID(CurrentKey())) {
        id_ = *id;
        rec_ = NoteRecord{};
        tasks_.clear();
        bad_ = false;
        in_record_ = true;
        Push(Kind::kRecord);
      } else {
        Push(Kind::kSkip);
      }
      return true;
    case Kind::kRecord:
      if (CurrentKey() == "stamp") {
        epoch_.clear();
        Push(Kind::kStamp);
        return true;
      }
      break;
    case Kind::kTasks:
      task_ = tasks::Stored{};
      Push(Kind::kTask);
      return true;
    case Kind::kThreads:
      thread_ = ThreadRecord{};
      Push(Kind::kThread);
      return true;
    case Kind::kSkip:
      break;
    default:
      if (in_record_) Bad();
  }
  Push(Kind::kSkip);
  return true;
}

bool StateReader::EndObject(rapidjson::SizeType) {
  const Kind kind = Top();
  stack_.pop_back();
  if (kind == Kind::kRecord) {
    in_record_ = false;
    if (!bad_) {
      rec_.tasks = tasks::Restore(tasks_);
      records.insert_or_assign(id_, std::move(rec_));
    }
  } else if (kind == Kind::kTask) {
    tasks_.push_back(std::move(task_));
  } else if (kind == Kind::kThread) {
    rec_.threads.push_back(std::move(thread_));
  } else if (kind == Kind::kStamp) {
    auto bytes = base::FromHex(epoch_);
    if (bytes && bytes->size() == 8) {
      std::copy(bytes->begin(), bytes->end(), rec_.stamp.epoch.begin());
    } else {
      rec_.stamp = vsync::StoreStamp{};  // a stamp without its epoch matches nothing
    }
  }
  return true;
}

bool StateReader::StartArray() {
  if (stack_.empty()) {
    root_bad = true;
    Push(Kind::kSkip);
    return true;
  }
  Kind next = Kind::kSkip;
  switch (Top()) {
    case Kind::kRoot:
      if (CurrentKey() == "notes") notes_bad = true;
      break;
    case Kind::kRecord: {
      const std::string& k = CurrentKey();
      if (k == "links") {
        next = Kind::kLinks;
      } else if (k == "tasks") {
        next = Kind::kTasks;
      } else if (k == "threads") {
        next = Kind::kThreads;
      } else if (k == "mentions" || k == "heads") {
        strings_.clear();
        next = Kind::kStrings;
      } else {
        Bad();
      }
      break;
    }
    case Kind::kLinks:
      link_.clear();
      next = Kind::kLink;
      break;
    case Kind::kThread:
      if (CurrentKey() == "participants" || CurrentKey() == "mentions") {
        strings_.clear();
        next = Kind::kThreadStrings;
      } else {
        Bad();
      }
      break;
    case Kind::kNotes:
    case Kind::kSkip:
      break;
    default:
      if (in_record_) Bad();
  }
  const std::string key = Top() == Kind::kSkip ? "" : CurrentKey();
  Push(next);
  stack_.back().key = key;  // the list's own key, for where its items go
  return true;
}

bool StateReader::EndArray(rapidjson::SizeType) {
  const Frame frame = std::move(stack_.back());
  stack_.pop_back();
  switch (frame.kind) {
    case Kind::kLink:
      rec_.links.push_back(std::move(link_));
      break;
    case Kind::kStrings:
      if (frame.key == "mentions") {
        rec_.mentions = std::move(strings_);
      } else {
        for (const std::string& h : strings_) {
          auto hash = ParseHash(h);
          if (!hash) {
            rec_.heads.clear();  // one unreadable head makes the rest meaningless
            break;
          }
          rec_.heads.push_back(*hash);
        }
      }
      break;
    case Kind::kThreadStrings:
      (frame.key == "participants" ? thread_.participants : thread_.mentions) = std::move(strings_);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

base::Result<RecordMap> ParseStateFile(std::string_view text) {
  const base::Error not_json = base::Error::New("the note-state file is not a JSON object");
  // The reader counts string lengths in 32 bits; no real state file comes near that.
  if (text.size() > UINT32_MAX) return not_json;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a BOM, as editors may add
  StateReader reader;
  rapidjson::MemoryStream in(text.data(), text.size());
  rapidjson::Reader parser;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                              rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseStopWhenDoneFlag;
  if (parser.Parse<kFlags>(in, reader).IsError() || reader.root_bad) return not_json;
  // Only blanks may follow the value; a NUL byte ends the text, as files read here always had it.
  std::string_view rest = text.substr(in.Tell());
  rest = rest.substr(0, rest.find('\0'));
  if (rest.find_first_not_of(" \t\n\r") != std::string_view::npos) return not_json;
  if (reader.version_bad) return base::Error::New("the note-state file's version is no number");
  if (reader.version.value_or(0) != kStateFileVersion) {
    return StateVersionError(reader.version.value_or(0));
  }
  if (reader.notes_bad) return base::Error::New("the note-state file's notes are no object");
  return std::move(reader.records);
}

}  // namespace tavry::reconcile

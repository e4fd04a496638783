// Reading the note-state file as a stream of JSON events straight into records: a vault of
// 10,000 notes holds megabytes of it, and a document tree of the whole file would cost several
// times the reading itself. A record with a value of the wrong kind is dropped alone.
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "reconcile/notestate/note_states.h"
#include "tasks/tasks.h"

namespace tavry::reconcile {
namespace {

using nlohmann::json;

class StateReader : public nlohmann::json_sax<json> {
 public:
  RecordMap records;
  std::optional<int64_t> version;
  bool version_bad = false, notes_bad = false, root_bad = false;

  bool null() override { return true; }  // null reads as absent everywhere
  bool boolean(bool v) override {
    Scalar(Value{Value::kBool, v, 0, {}});
    return true;
  }
  bool number_integer(number_integer_t v) override {
    Scalar(Value{Value::kInt, false, v, {}});
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<uint64_t>(INT64_MAX)) {
      Scalar(Value{Value::kOther, false, 0, {}});
    } else {
      Scalar(Value{Value::kInt, false, static_cast<int64_t>(v), {}});
    }
    return true;
  }
  bool number_float(number_float_t, const string_t&) override {
    Scalar(Value{Value::kOther, false, 0, {}});
    return true;
  }
  bool string(string_t& v) override {
    Scalar(Value{Value::kString, false, 0, std::move(v)});
    return true;
  }
  bool binary(binary_t&) override {
    Scalar(Value{Value::kOther, false, 0, {}});
    return true;
  }
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override;
  bool end_object() override;
  bool start_array(std::size_t) override;
  bool end_array() override;
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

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
  const std::string& Key() const { return stack_.back().key; }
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
      if (Key() == "version") {
        if (v.type == Value::kInt) {
          version = v.i;
        } else {
          version_bad = true;
        }
      } else if (Key() == "notes") {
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
  const std::string& k = Key();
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
  const std::string& k = Key();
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
  const std::string& k = Key();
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
  const std::string& k = Key();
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

bool StateReader::start_object(std::size_t) {
  if (stack_.empty()) {
    Push(Kind::kRoot);
    return true;
  }
  switch (Top()) {
    case Kind::kRoot:
      Push(Key() == "notes" ? Kind::kNotes : Kind::kSkip);
      return true;
    case Kind::kNotes:
      if (auto id = ParseNoteID(Key())) {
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
      if (Key() == "stamp") {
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

bool StateReader::end_object() {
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

bool StateReader::start_array(std::size_t) {
  if (stack_.empty()) {
    root_bad = true;
    Push(Kind::kSkip);
    return true;
  }
  Kind next = Kind::kSkip;
  switch (Top()) {
    case Kind::kRoot:
      if (Key() == "notes") notes_bad = true;
      break;
    case Kind::kRecord: {
      const std::string& k = Key();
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
      if (Key() == "participants" || Key() == "mentions") {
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
  const std::string key = Top() == Kind::kSkip ? "" : Key();
  Push(next);
  stack_.back().key = key;  // the list's own key, for where its items go
  return true;
}

bool StateReader::end_array() {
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
  StateReader reader;
  if (!json::sax_parse(text.begin(), text.end(), &reader) || reader.root_bad) {
    return base::Error::New("the note-state file is not a JSON object");
  }
  if (reader.version_bad) return base::Error::New("the note-state file's version is no number");
  if (reader.version.value_or(0) != kStateFileVersion) {
    return StateVersionError(reader.version.value_or(0));
  }
  if (reader.notes_bad) return base::Error::New("the note-state file's notes are no object");
  return std::move(reader.records);
}

}  // namespace tavry::reconcile

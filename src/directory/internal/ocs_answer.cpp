/*
 * Turns the events of nlohmann's SAX parser into an OcsAnswer. A key chooses the slot for the
 * value after it, depending on the object it stands in; the value's event then takes that slot and
 * stores the value, pushes a frame for a container, or reports a mismatch. Containers that are not
 * wanted are passed over by counting their depth in skip_, and events inside them do nothing.
 * DecodeOcs() runs the parse and judges from its outcome whether there is an answer to give.
 */
#include "directory/internal/ocs_answer.h"

#include <nlohmann/json.hpp>

namespace tavry::directory::internal {
namespace {

using Json = nlohmann::json;

// Where the next value goes.
enum class Slot : uint8_t {
  kIgnore,
  kRoot,
  kOcs,
  kMeta,
  kStatus,
  kCode,
  kMessage,
  kData,
  kUsers,
  kUser,
  kUserId,
  kUserEmail,
  kUserName,
  kUserEnabled,
  kUserGroups,
  kUserGroup,
  kGroups,
  kGroup,
  kGroupId,
  kGroupName,
  kListElement,  // of a list that stands for an object, so only an empty one reads
};

// The object or array being read.
enum class Kind : uint8_t {
  kRootObject,
  kOcsObject,
  kMetaObject,
  kDataObject,
  kUsersObject,
  kUserObject,
  kUserGroupsList,
  kGroupsList,
  kGroupObject,
  kEmptyList,
};

// `from` lets Mismatch() name the list itself when an element turns up in one that had to be
// empty.
struct Frame {
  Kind kind;
  Slot from;  // the slot whose value it is
};

// The slots of the envelope: a value of the wrong kind there means the answer is not OCS.
bool InEnvelope(Slot s) {
  // kData is not among them, so a bad "data" becomes a data_fault while the status and message
  // still reach the caller.
  return s == Slot::kRoot || s == Slot::kOcs || s == Slot::kMeta || s == Slot::kStatus ||
         s == Slot::kCode || s == Slot::kMessage;
}

std::string_view SlotName(Slot s) {
  switch (s) {
    case Slot::kData:
      return "\"data\"";
    case Slot::kUsers:
      return "\"users\"";
    case Slot::kUser:
      return "a user";
    case Slot::kUserId:
      return "a user's \"id\"";
    case Slot::kUserEmail:
      return "a user's \"email\"";
    case Slot::kUserName:
      return "a user's \"displayname\"";
    case Slot::kUserEnabled:
      return "a user's \"enabled\"";
    case Slot::kUserGroups:
      return "a user's \"groups\"";
    case Slot::kUserGroup:
      return "a group of a user";
    case Slot::kGroups:
      return "\"groups\"";
    case Slot::kGroup:
      return "a group";
    case Slot::kGroupId:
      return "a group's \"id\"";
    case Slot::kGroupName:
      return "a group's \"displayname\"";
    default:
      return "a value";
  }
}

class OcsReader : public nlohmann::json_sax<Json> {
 public:
  OcsReader(OcsShape shape, size_t max_users) : shape_(shape), max_users_(max_users) {}

  // A null user, group or group of a user still adds an empty element. A null "ocs" leaves
  // saw_ocs_ unset, so the answer ends as no envelope.
  bool null() override {
    if (skip_ > 0) return true;
    switch (Take()) {
      case Slot::kUser:
        return NewUser();
      case Slot::kUserGroup:
        answer_.users.back().groups.emplace_back();
        return true;
      case Slot::kGroup:
        answer_.groups.emplace_back();
        return true;
      default:
        return true;  // null leaves the zero value
    }
  }
  bool boolean(bool v) override {
    if (skip_ > 0) return true;
    Slot s = Take();
    if (s != Slot::kUserEnabled) return Mismatch(s, "a boolean");
    answer_.users.back().enabled = v;
    return true;
  }
  bool number_integer(Json::number_integer_t v) override {
    if (skip_ > 0) return true;
    Slot s = Take();
    if (s != Slot::kCode) return Mismatch(s, "a number");
    answer_.statuscode = v;
    return true;
  }
  // nlohmann reports integers without a minus sign here, so the usual 100 arrives this way and
  // negative ones through number_integer(). A value above INT64_MAX does not fit statuscode and
  // counts as the wrong kind.
  bool number_unsigned(Json::number_unsigned_t v) override {
    if (skip_ > 0) return true;
    Slot s = Take();
    if (s != Slot::kCode || v > static_cast<uint64_t>(INT64_MAX)) return Mismatch(s, "a number");
    answer_.statuscode = static_cast<int64_t>(v);
    return true;
  }
  bool number_float(Json::number_float_t, const Json::string_t&) override {
    if (skip_ > 0) return true;
    return Mismatch(Take(), "a number");
  }
  bool string(Json::string_t& v) override {
    if (skip_ > 0) return true;
    Slot s = Take();
    if (std::string* to = TextOf(s)) {
      *to = std::move(v);
      return true;
    }
    if (s == Slot::kUserGroup) {
      answer_.users.back().groups.push_back(std::move(v));
      return true;
    }
    if (s == Slot::kGroup && shape_ == OcsShape::kGroupList) {
      answer_.groups.push_back({std::move(v), {}});
      return true;
    }
    return Mismatch(s, "a text");
  }
  bool binary(Json::binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    Slot s = Take();
    switch (s) {
      case Slot::kRoot:
        return Push(Kind::kRootObject, s);
      case Slot::kOcs:
        saw_ocs_ = true;
        return Push(Kind::kOcsObject, s);
      case Slot::kMeta:
        return Push(Kind::kMetaObject, s);
      case Slot::kData:
        ClearData();
        return Push(Kind::kDataObject, s);
      case Slot::kUsers:
        if (shape_ != OcsShape::kUsers) break;
        answer_.users.clear();
        return Push(Kind::kUsersObject, s);
      case Slot::kUser:
        // The user is added before its frame, as the members that follow write to users.back(). At
        // the bound NewUser() returns false, which ends the parse.
        return NewUser() && Push(Kind::kUserObject, s);
      case Slot::kGroup:
        if (shape_ != OcsShape::kGroupDetails) break;
        answer_.groups.emplace_back();
        return Push(Kind::kGroupObject, s);
      default:
        break;
    }
    // Unknown members come here too: Mismatch() accepts kIgnore without a fault and Skip() passes
    // over what is inside. For an envelope slot Mismatch() returns false and the parse stops.
    return Mismatch(s, "an object") && Skip();
  }
  bool start_array(std::size_t) override {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    Slot s = Take();
    switch (s) {
      case Slot::kData:
        ClearData();
        return Push(Kind::kEmptyList, s);
      case Slot::kUsers:
        answer_.users.clear();
        return Push(Kind::kEmptyList, s);
      case Slot::kUserGroups:
        answer_.users.back().groups.clear();
        return Push(Kind::kUserGroupsList, s);
      case Slot::kGroups:
        answer_.groups.clear();
        return Push(Kind::kGroupsList, s);
      default:
        break;
    }
    return Mismatch(s, "a list") && Skip();
  }
  bool key(Json::string_t& k) override {
    // A key inside a skipped value belongs to no frame on the stack, so it must not be looked up
    // in the top one.
    if (skip_ == 0) next_ = KeySlot(stack_.back().kind, k);
    return true;
  }
  bool end_object() override { return End(); }
  bool end_array() override { return End(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool not_ocs() const { return not_ocs_ || !saw_ocs_; }
  OcsAnswer& answer() { return answer_; }

 private:
  Slot KeySlot(Kind in, std::string_view k) const {
    switch (in) {
      case Kind::kRootObject:
        return k == "ocs" ? Slot::kOcs : Slot::kIgnore;
      case Kind::kOcsObject:
        return k == "meta" ? Slot::kMeta : k == "data" ? Slot::kData : Slot::kIgnore;
      case Kind::kMetaObject:
        return k == "status"       ? Slot::kStatus
               : k == "statuscode" ? Slot::kCode
               : k == "message"    ? Slot::kMessage
                                   : Slot::kIgnore;
      case Kind::kDataObject:
        // Each shape ignores the other's member, so users arise only under kUsers and a reading of
        // groups can pass a bound of 0.
        if (shape_ == OcsShape::kUsers) return k == "users" ? Slot::kUsers : Slot::kIgnore;
        return k == "groups" ? Slot::kGroups : Slot::kIgnore;
      case Kind::kUsersObject:
        return Slot::kUser;  // the keys are not used
      case Kind::kUserObject:
        return k == "id"            ? Slot::kUserId
               : k == "email"       ? Slot::kUserEmail
               : k == "displayname" ? Slot::kUserName
               : k == "enabled"     ? Slot::kUserEnabled
               : k == "groups"      ? Slot::kUserGroups
                                    : Slot::kIgnore;
      case Kind::kGroupObject:
        return k == "id" ? Slot::kGroupId : k == "displayname" ? Slot::kGroupName : Slot::kIgnore;
      default:
        return Slot::kIgnore;
    }
  }

  // The slot of the value now arriving: a list's element, else the one its key named.
  Slot Take() {
    if (!stack_.empty()) {
      switch (stack_.back().kind) {
        case Kind::kUserGroupsList:
          return Slot::kUserGroup;
        case Kind::kGroupsList:
          return Slot::kGroup;
        case Kind::kEmptyList:
          return Slot::kListElement;
        default:
          break;
      }
    }
    // A slot serves one value. The first is kRoot, set at construction; after that key() sets one
    // before each member's value.
    Slot s = next_;
    next_ = Slot::kIgnore;
    return s;
  }

  // back() is the element being read: these slots come only from the keys of a user or group
  // object, whose frame is pushed after the element is added.
  std::string* TextOf(Slot s) {
    switch (s) {
      case Slot::kStatus:
        return &answer_.status;
      case Slot::kMessage:
        return &answer_.message;
      case Slot::kUserId:
        return &answer_.users.back().id;
      case Slot::kUserEmail:
        return &answer_.users.back().email;
      case Slot::kUserName:
        return &answer_.users.back().displayname;
      case Slot::kGroupId:
        return &answer_.groups.back().id;
      case Slot::kGroupName:
        return &answer_.groups.back().displayname;
      default:
        return nullptr;
    }
  }

  // A value of the wrong kind: the end of the envelope, or a fault of "data" read past.
  bool Mismatch(Slot s, std::string_view got) {
    if (s == Slot::kIgnore) return true;
    if (InEnvelope(s)) {
      not_ocs_ = true;
      return false;
    }
    // The first fault is kept, and the reading goes on so that a "meta" after "data" is still
    // decoded.
    if (!answer_.data_fault) {
      if (s == Slot::kListElement) {
        answer_.data_fault =
            std::string(SlotName(stack_.back().from)) + " is a list with elements, not an object";
      } else {
        answer_.data_fault = "cannot read " + std::string(got) + " as " + std::string(SlotName(s));
      }
    }
    return true;
  }

  bool NewUser() {
    // users_seen_ is not reset when a repeated "users" clears the vector, so the bound covers them
    // all. With a bound of 2 the third user stops the parse.
    if (users_seen_ == max_users_) {
      answer_.too_many_users = true;
      return false;
    }
    ++users_seen_;
    answer_.users.emplace_back();
    return true;
  }

  // A later "data" object or list replaces an earlier one, its fault included.
  void ClearData() {
    answer_.users.clear();
    answer_.groups.clear();
    answer_.data_fault.reset();
  }

  bool Push(Kind k, Slot from) {
    stack_.push_back({k, from});
    return true;
  }
  bool Skip() {
    // Counts the container just opened; each start inside adds one and each end takes one off. For
    // {"a":[{}]} it goes 1, 2, 3 and back to 0, where events count again.
    skip_ = 1;
    return true;
  }
  bool End() {
    if (skip_ > 0) {
      --skip_;
    } else {
      // A start that lets the parse go on has either pushed a frame or raised skip_, so an end
      // undoes exactly one of the two.
      stack_.pop_back();
    }
    return true;
  }

  OcsShape shape_;
  size_t max_users_;
  size_t users_seen_ = 0;
  OcsAnswer answer_;
  std::vector<Frame> stack_;  // as deep as the shape at most: what lies deeper is skipped
  Slot next_ = Slot::kRoot;
  size_t skip_ = 0;  // depth inside a value passed over
  bool saw_ocs_ = false;
  bool not_ocs_ = false;
};

}  // namespace

std::optional<OcsAnswer> DecodeOcs(std::string_view body, OcsShape shape, size_t max_users) {
  OcsReader reader(shape, max_users);
  bool read = Json::sax_parse(body.begin(), body.end(), &reader);
  // Must come first, since reaching the bound also makes the parse fail. Such an answer is partial
  // and may lack its "meta".
  if (!read && reader.answer().too_many_users) return std::move(reader.answer());
  // Text after the JSON value fails the parse too, as sax_parse() is strict by default.
  if (!read || reader.not_ocs()) return std::nullopt;
  return std::move(reader.answer());
}

}  // namespace tavry::directory::internal

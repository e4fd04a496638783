// The OCS answers as servers write them and as they go wrong: what is not an envelope, what
// stands for an empty "data", nulls, values of the wrong kind and the users bound.
#include "directory/internal/ocs_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::directory::internal {
namespace {

// `data` goes in as raw JSON, so a test can put a value of any kind there; "[]" gives an answer
// that ends in "data":[]}}.
std::string Envelope(std::string_view data) {
  return R"({"ocs":{"meta":{"status":"ok","statuscode":100,"message":"OK"},"data":)" +
         std::string(data) + "}}";
}

TEST(OcsAnswerTest, NotAnEnvelope) {
  // The bodies fail in different ways: some are not JSON, "{}" parses but never shows an "ocs"
  // object, and others hold a "meta" member of the wrong kind, which stops the parse. The one with
  // an "x" appended is a whole envelope spoiled only by the text after it.
  const std::vector<std::string> bodies = {"",
                                           "<!DOCTYPE html><html></html>",
                                           "[]",
                                           "{}",
                                           R"({"ocs":[]})",
                                           R"({"ocs":null})",
                                           R"({"ocs":{"meta":{"statuscode":"100"}}})",
                                           R"({"ocs":{"meta":{"statuscode":100.5}}})",
                                           R"({"ocs":{"meta":[]}})",
                                           Envelope("{}") + "x",
                                           R"({"ocs":{"meta":{"message":1}}})"};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(DecodeOcs(body, OcsShape::kUsers, 10).has_value());
  }
}

TEST(OcsAnswerTest, MetaAndEmptyData) {
  // "data" stands before "meta" here, so it is read before the status is known, and both must
  // still decode. The absent "message" stays empty.
  auto failed = DecodeOcs(R"({"ocs":{"data":[],"meta":{"status":"failure","statuscode":997}}})",
                          OcsShape::kUsers, 10);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, "failure");
  EXPECT_EQ(failed->statuscode, 997);
  EXPECT_EQ(failed->message, "");
  // These all mean no users and must leave no fault: null touches nothing, and an empty list is
  // harmless because only an element in it would be a mismatch.
  for (std::string data :
       {"[]", "null", "{}", R"({"users":[]})", R"({"users":{}})", R"({"users":null})"}) {
    SCOPED_TRACE(data);
    auto got = DecodeOcs(Envelope(data), OcsShape::kUsers, 10);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->statuscode, 100);
    EXPECT_TRUE(got->users.empty());
    EXPECT_FALSE(got->data_fault.has_value());
  }
  // "data" may be missing altogether; only the "ocs" object is required.
  EXPECT_TRUE(DecodeOcs(R"({"ocs":{"meta":{"statuscode":100}}})", OcsShape::kUsers, 1).has_value());
}

TEST(OcsAnswerTest, Users) {
  // The "id" deep inside "quota" must not overwrite the user's own, which shows that keys in
  // skipped values are not looked up. "other" holds a "users" of the wrong kind, which must pass
  // without a fault because it is not the one directly under "data".
  auto got = DecodeOcs(Envelope(R"({"users":{
      "a":{"id":"a","enabled":false,"email":null,"displayname":"A","groups":["g",null],
           "quota":{"deep":[[[{"id":"not me"}]]]}},
      "b":{"id":"b","enabled":null},
      "c":null,
      "d":{"displayname":"no id","groups":null}}, "other":{"users":1}})"),
                       OcsShape::kUsers, 10);
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(got->data_fault.has_value()) << *got->data_fault;
  // The null "c" counts as a user, so the indexes below follow the order in the text.
  ASSERT_EQ(got->users.size(), 4u);
  EXPECT_EQ(got->users[0].id, "a");
  EXPECT_FALSE(got->users[0].enabled);
  EXPECT_EQ(got->users[0].email, "");
  EXPECT_EQ(got->users[0].displayname, "A");
  EXPECT_EQ(got->users[0].groups, (std::vector<std::string>{"g", ""}));
  EXPECT_TRUE(got->users[1].enabled);  // null, as absent, is enabled
  EXPECT_EQ(got->users[2].id, "");     // a null user has no id
  EXPECT_TRUE(got->users[2].enabled);
  EXPECT_EQ(got->users[3].displayname, "no id");
}

TEST(OcsAnswerTest, DataOfTheWrongKind) {
  // `want` is the exact fault text. A list with elements is named by its own slot, so the third
  // case speaks of "users" and not of a user. Where an object is refused, its content is skipped
  // and adds no fault of its own.
  struct Case {
    OcsShape shape;
    std::string data, want;
  } cases[] = {
      {OcsShape::kUsers, R"("text")", "cannot read a text as \"data\""},
      {OcsShape::kUsers, R"([1])", "\"data\" is a list with elements, not an object"},
      {OcsShape::kUsers, R"({"users":[{"id":"a"}]})",
       "\"users\" is a list with elements, not an object"},
      {OcsShape::kUsers, R"({"users":{"a":"a"}})", "cannot read a text as a user"},
      {OcsShape::kUsers, R"({"users":{"a":{"id":5}}})", "cannot read a number as a user's \"id\""},
      {OcsShape::kUsers, R"({"users":{"a":{"enabled":"yes"}}})",
       "cannot read a text as a user's \"enabled\""},
      {OcsShape::kUsers, R"({"users":{"a":{"groups":{"g":1}}}})",
       "cannot read an object as a user's \"groups\""},
      {OcsShape::kGroupList, R"({"groups":[{"id":"g"}]})", "cannot read an object as a group"},
      {OcsShape::kGroupDetails, R"({"groups":["g"]})", "cannot read a text as a group"},
      {OcsShape::kGroupDetails, R"({"groups":[{"id":true}]})",
       "cannot read a boolean as a group's \"id\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto got = DecodeOcs(Envelope(c.data), c.shape, 10);
    // The envelope around the bad "data" is sound, so there is an answer, and the fault is inside
    // it.
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->data_fault.has_value());
    EXPECT_EQ(*got->data_fault, c.want);
  }
}

TEST(OcsAnswerTest, Groups) {
  // The bound of 0 limits users only, so three groups still come through. "usercount" is passed
  // over, and the null entry becomes a group with an empty id.
  auto details = DecodeOcs(
      Envelope(R"({"groups":[{"id":"g","displayname":"G","usercount":3},{"id":"h"},null]})"),
      OcsShape::kGroupDetails, 0);
  ASSERT_TRUE(details.has_value());
  ASSERT_EQ(details->groups.size(), 3u);
  EXPECT_EQ(details->groups[0].displayname, "G");
  EXPECT_EQ(details->groups[1].id, "h");
  EXPECT_EQ(details->groups[2].id, "");
  // A "users" member in a group answer is ignored, so its user does not run into the bound of 0.
  auto list = DecodeOcs(Envelope(R"({"groups":["g","h"],"users":{"a":{"id":"a"}}})"),
                        OcsShape::kGroupList, 0);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->groups.size(), 2u);
  EXPECT_EQ(list->groups[1].id, "h");
  EXPECT_TRUE(list->users.empty());
}

TEST(OcsAnswerTest, StopsAtTheUserAfterTheBound) {
  std::string three = Envelope(R"({"users":{"a":{"id":"a"},"b":null,"c":{"id":"c"}}})");
  // The null "b" counts towards the bound: three users just fit 3, while with 2 the reading stops
  // at "c". An answer is returned even so, since the caller must be able to tell this from a body
  // that is not OCS.
  auto fits = DecodeOcs(three, OcsShape::kUsers, 3);
  ASSERT_TRUE(fits.has_value());
  EXPECT_FALSE(fits->too_many_users);
  auto over = DecodeOcs(three, OcsShape::kUsers, 2);
  ASSERT_TRUE(over.has_value());
  EXPECT_TRUE(over->too_many_users);
}

}  // namespace
}  // namespace tavry::directory::internal

/*
 * Runs both sides of a device pairing at once over a pipe and checks what each returns. RunPair
 * closes an end as soon as its side returns, so a side that gives up ends the other's read instead
 * of leaving it waiting. The accepting side runs on a second thread that is joined before RunPair
 * returns, so whatever the admit callbacks record can then be read without a lock. To test the
 * joining side's own checks, a hand-written accepting side sends grants that PairDeviceAccept
 * would not make.
 */
#include "vsync/pairing/pairing.h"

#include <gtest/gtest.h>

#include "gob/bind.h"
#include "vsync/pairing/frames.h"
#include "vsync/pairing/pairing_records.h"
#include "vsync/pairing/pairing_test_util.h"

namespace tavry::vsync {
namespace {

using testing::PersonLevelDevice;
using testing::RunPair;

constexpr std::string_view kSlot = "K7Q2M9";
constexpr std::string_view kSecret = "QX4W8R2M7T";

// Not zero, since zero stands for no vault; the last byte differs so that a cut or reversed copy
// would show.
const std::array<uint8_t, 16> kFirst = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1};

TEST(Pairing, TheRightSecretHandsBothRecordsAndTheSealedSet) {
  PersonLevelDevice joining("joining"), accepting("accepting");
  std::vector<PersonDevice> admitted;
  auto [joined, accepted] = RunPair(
      [&](base::Conn& conn) { return PairDeviceJoin(conn, joining.Side(kSecret, kSlot)); },
      [&](base::Conn& conn) {
        // Both sides use the same secret and slot, so the hello and the grant open under one
        // session key.
        return PairDeviceAccept(conn, accepting.Side(kSecret, kSlot),
                                [&](const PersonDevice& device) -> base::Result<PairAdmission> {
                                  admitted.push_back(device);
                                  return PairAdmission{testing::OneRootSet('p'), kFirst};
                                });
      });
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  ASSERT_TRUE(accepted.ok()) << accepted.error().Text();
  EXPECT_EQ(joined->device, accepting.record);
  EXPECT_EQ(joined->roots, accepting.roots);
  // The set was sealed for the joining device and opened again on the way, so this also covers the
  // sealing.
  EXPECT_EQ(joined->set, testing::OneRootSet('p'));
  EXPECT_EQ(joined->first, kFirst);
  EXPECT_EQ(accepted->device, joining.record);
  EXPECT_EQ(accepted->roots, joining.roots);
  ASSERT_EQ(admitted.size(), 1u);
  // The caller's admit decides on the same record that the pairing returns afterwards.
  EXPECT_EQ(admitted[0], joining.record);
}

// The slot is the session id of the exchange, so a wrong slot spoils the key just as a wrong
// secret does. Each case changes one of the two, by its last character only.
TEST(Pairing, AnotherSecretOrSlotFailsBothSidesAndAdmitsNothing) {
  PersonLevelDevice joining("joining"), accepting("accepting");
  for (auto [wrong_secret, wrong_slot] : {std::pair{std::string_view("QX4W8R2M7V"), kSlot},
                                          std::pair{kSecret, std::string_view("K7Q2M8")}}) {
    // clang 14 cannot capture a structured binding in a lambda.
    const std::string_view secret = wrong_secret, slot = wrong_slot;
    SCOPED_TRACE(std::string(secret) + "/" + std::string(slot));
    bool admit_called = false;
    auto [joined, accepted] =
        RunPair([&](base::Conn& conn) { return PairDeviceJoin(conn, joining.Side(secret, slot)); },
                [&](base::Conn& conn) {
                  return PairDeviceAccept(conn, accepting.Side(kSecret, kSlot),
                                          [&](const PersonDevice&) -> base::Result<PairAdmission> {
                                            admit_called = true;
                                            return PairAdmission{};
                                          });
                });
    ASSERT_FALSE(accepted.ok());
    // The exchange itself does not notice the difference; it shows when the accepting side tries
    // to open the hello, the first frame sealed under the session key.
    EXPECT_TRUE(base::Is(accepted.error(), ErrSealedFrameUnopened));
    // The joining side has to fail too, but with which error is left open.
    EXPECT_FALSE(joined.ok());
    EXPECT_FALSE(admit_called);
  }
}

TEST(Pairing, TheAcceptingSideRefusesUnusableHellosBeforeAdmitAndAdmitsRefusal) {
  PersonLevelDevice accepting("accepting");
  struct Case {
    const char* name;
    // Changes the joining device's record before it is sent; its key file stays whole, so the
    // exchange and the sealed hello still work.
    std::function<void(PersonLevelDevice&)> spoil;
    bool admit_refuses;
    std::string error;
  } cases[] = {
      {"no signing key", [](PersonLevelDevice& d) { d.record.sign_pub.clear(); }, false,
       "vsync: the joining device named no person-level device"},
      {"a zero id", [](PersonLevelDevice& d) { d.record.id = {}; }, false,
       "vsync: the joining device named no person-level device"},
      {"a zero box key", [](PersonLevelDevice& d) { d.record.box_pub = {}; }, false,
       "vsync: the joining device named no person-level device"},
      {"admit refuses", [](PersonLevelDevice&) {}, true, "not this one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that one case's damage does not reach the next.
    PersonLevelDevice joining("joining");
    c.spoil(joining);
    int admit_calls = 0;
    auto [joined, accepted] = RunPair(
        [&](base::Conn& conn) { return PairDeviceJoin(conn, joining.Side(kSecret, kSlot)); },
        [&](base::Conn& conn) {
          return PairDeviceAccept(conn, accepting.Side(kSecret, kSlot),
                                  [&](const PersonDevice&) -> base::Result<PairAdmission> {
                                    ++admit_calls;
                                    if (c.admit_refuses) return base::Error::New("not this one");
                                    // A usable admission: if a spoiled hello got this far the
                                    // pairing could go through, and the test would notice.
                                    return PairAdmission{testing::OneRootSet(1), {}};
                                  });
        });
    ASSERT_FALSE(accepted.ok());
    EXPECT_EQ(accepted.error().Text(), c.error);
    // The three spoiled records must be refused before the callback runs (0 calls), while a
    // refusal by the callback itself takes exactly one.
    EXPECT_EQ(admit_calls, c.admit_refuses ? 1 : 0);
    // Nothing more was sent: the joining side sees the connection end.
    ASSERT_FALSE(joined.ok());
    EXPECT_TRUE(base::Is(joined.error(), base::ErrEndOfStream)) << joined.error().Text();
  }
}

// An accepting side that runs the exchange, reads the hello and sends `grant` as it is.
base::Result<void> SendGrant(base::Conn& conn, const DevicePairGrant& grant) {
  // `false` takes the accepting role, which reads the other's point before writing its own, as
  // PairDeviceJoin expects.
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key, PakeExchange(conn, kSecret, kSlot, false));
  // The hello is read only to keep the frames in order; its content is dropped.
  TAVRY_RETURN_IF_ERROR(ReadSealedFrame(conn, key));
  TAVRY_ASSIGN_OR_RETURN(std::string body, gob::EncodeRecord(grant));
  return WriteSealedFrame(conn, key, base::Bytes(body));
}

TEST(Pairing, TheJoiningSideRefusesAGrantWithoutOrWithAForeignSet) {
  PersonLevelDevice joining("joining"), accepting("accepting"), third("third");
  // Sealed to the joining device's own box key, so the receiver is right and only the writer is
  // wrong.
  auto foreign = SealPersonSet(testing::OneRootSet(1), third.file, joining.file.pub);
  ASSERT_TRUE(foreign.ok());
  struct Case {
    const char* name;
    gob::Bytes set;
    const base::Error& error;
  } cases[] = {
      {"no set", {}, ErrNoPersonSetHandedOver},
      {"a set another device wrote", *foreign, ErrPersonSetNotForUs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The grant names the accepting device in both cases, so a set written by the third device
    // does not match the writer that the joining side expects.
    DevicePairGrant grant{accepting.record, accepting.roots, c.set, {}};
    auto [joined, sent] = RunPair(
        [&](base::Conn& conn) { return PairDeviceJoin(conn, joining.Side(kSecret, kSlot)); },
        [&](base::Conn& conn) { return SendGrant(conn, grant); });
    // The sending side finished without error, so the failure below comes from the joining side's
    // check of the grant.
    ASSERT_TRUE(sent.ok()) << sent.error().Text();
    ASSERT_FALSE(joined.ok());
    EXPECT_TRUE(base::Is(joined.error(), c.error)) << joined.error().Text();
  }
}

}  // namespace
}  // namespace tavry::vsync

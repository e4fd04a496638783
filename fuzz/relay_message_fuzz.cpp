// A relay message that reads back is written again as the same message, which reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cloudproto/fake_conn_test_util.h"
#include "cloudproto/message.h"
#include "gob/record_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::cloudproto::FakeConn;
  using tavry::gob::SampleRecord;
  FakeConn in(std::string(reinterpret_cast<const char*>(data), size));
  auto value = tavry::cloudproto::ReadMsgLimit(in, tavry::cloudproto::kMaxBody, SampleRecord());
  if (!value.ok()) return 0;
  FakeConn out;
  if (!tavry::cloudproto::WriteMsg(out, SampleRecord(), *value).ok()) std::abort();
  FakeConn again(out.Written());
  auto back = tavry::cloudproto::ReadMsgLimit(again, tavry::cloudproto::kMaxBody, SampleRecord());
  if (!back.ok() || !(*back == *value) || again.read() != out.Written().size()) std::abort();
  return 0;
}

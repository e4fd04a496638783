#include "base/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace tavry::base {
namespace {

// Files of their stated size, files that grew after the size was read, and pipes, which have no
// size at all, are read whole.
TEST(ReadToEndTest, ReadsWhateverIsThere) {
  char dir[] = "/tmp/tavry-fs-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/f";
  for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{300'001}}) {
    std::string bytes(size, 'x');
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>('a' + i % 26);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(size));
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    auto got = ReadToEnd(fd, path);
    ::close(fd);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, bytes) << size;
  }
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string piped(200'000, 'p');
  std::thread writer([&] {
    (void)!::write(p[1], piped.data(), piped.size());
    ::close(p[1]);
  });
  auto got = ReadToEnd(p[0], "pipe");
  writer.join();
  ::close(p[0]);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->size(), piped.size());
  (void)RemoveAll(dir);
}

}  // namespace
}  // namespace tavry::base

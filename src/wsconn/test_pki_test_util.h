// A private certificate authority made by the openssl command for tests: a root, a node
// certificate for "localhost" and 127.0.0.1 signed by it, and one for "other.test" only.
#ifndef TAVRY_WSCONN_TEST_PKI_TEST_UTIL_H_
#define TAVRY_WSCONN_TEST_PKI_TEST_UTIL_H_

#include <string>

namespace tavry::wsconn {

struct TestPki {
  std::string dir;
  std::string ca;  // the root's PEM certificate
  std::string node_cert, node_key;
  std::string other_cert, other_key;

  // Makes the files in a fresh temporary folder, removed again by the destructor; fails the
  // calling test when openssl fails.
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;
};

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_TEST_PKI_TEST_UTIL_H_

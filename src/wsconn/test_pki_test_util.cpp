/*
 * Builds a throwaway certificate tree by running openssl through the shell: first the root, then
 * two leaves signed with its key, all in one temporary folder that the destructor deletes.
 */
#include "wsconn/test_pki_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tavry::wsconn {

namespace {

void Run(const std::string& command) {
  // openssl's own messages are dropped, so a failure shows only the command. ADD_FAILURE does not
  // stop the test: the later commands still run.
  int status = std::system((command + " 2>/dev/null").c_str());
  if (status != 0) ADD_FAILURE() << "failed: " << command;
}

// Signs a P-256 key's certificate for `name` with the root, with the subject names `san`.
void Leaf(const std::string& dir, const std::string& name, const std::string& san) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it below.
  std::ofstream(dir + "/" + name + ".ext") << "subjectAltName=" << san << "\n";
  Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir + "/" + name +
      ".key -out " + dir + "/" + name + ".csr -subj /CN=" + name);
  Run("openssl x509 -req -in " + dir + "/" + name + ".csr -CA " + dir + "/ca.pem -CAkey " + dir +
      "/ca.key -CAcreateserial -days 2 -out " + dir + "/" + name + ".pem -extfile " + dir + "/" +
      name + ".ext");
}

}  // namespace

TestPki::TestPki() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavry-pki-XXXXXX").string();
  TestPki& pki = *this;
  // mkdtemp replaces the X's in `tmpl` itself, hence the writable data().
  pki.dir = mkdtemp(tmpl.data());
  Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + pki.dir +
      "/ca.key -out " + pki.dir + "/ca.pem -days 2 -subj /CN=tavry-test-root");
  Leaf(pki.dir, "node", "DNS:localhost,IP:127.0.0.1");
  Leaf(pki.dir, "other", "DNS:other.test");
  pki.ca = pki.dir + "/ca.pem";
  pki.node_cert = pki.dir + "/node.pem";
  pki.node_key = pki.dir + "/node.key";
  pki.other_cert = pki.dir + "/other.pem";
  pki.other_key = pki.dir + "/other.key";
}

TestPki::~TestPki() {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace tavry::wsconn

/*
 * Supplies the vaults and probes that the doctor's tests share. The first copy asked for generates
 * a sample vault in a temporary folder; later ones reuse it, so a test can damage its own copy
 * freely. The remaining helpers read ids and trees back from disk, rewrite a stored projection,
 * and pick out or print findings.
 */
#include "doctor/doctor_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include "base/fs.h"
#include "doctor/check.h"
#include "reconcile/projection/projection.h"
#include "samplevault/sample_files.h"
#include "tavry/host/sample_vault.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/fsys/fsys.h"

namespace tavry::doctor {
namespace {

namespace fs = std::filesystem;

std::string MadeTemp() {
  // mkdtemp replaces the X's in place, so it needs a writable buffer and not a literal.
  std::string tmpl = "/tmp/tavry-doctor-XXXXXX";
  return mkdtemp(tmpl.data());
}

const std::string& SampleOnce() {
  static std::once_flag once;
  static std::string sample;
  std::call_once(once, [] {
    const std::string dir = MadeTemp();
    // The variable names double as folder names. They must be set before the vault is made, and
    // they stay set for the rest of the process.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const std::string at = dir + "/" + name;
      (void)base::MakeDirs(at, 0700);
      setenv(name, at.c_str(), 1);
    }
    sample = dir + "/sample";
    auto made = samplevault::MakeSampleVault(sample, samplevault::kMinNotes);
    // ASSERT returns from the lambda only, and call_once then counts it as done, so the vault is
    // not generated a second time.
    ASSERT_TRUE(made.ok()) << made.error().Text();
    // Registered after `sample` was constructed, so it runs before that string is destroyed. The
    // parent folder takes the settings folders with it.
    std::atexit([] { (void)base::RemoveAll(fs::path(sample).parent_path().string()); });
  });
  return sample;
}

}  // namespace

CaseDir::CaseDir() : path_(MadeTemp()) {}
CaseDir::~CaseDir() { (void)base::RemoveAll(path_); }

void CopySampleVault(const std::string& to) {
  // Links are copied as links and not followed. The parent of `to` must already exist.
  fs::copy(SampleOnce(), to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

vsync::NoteID IdOfFile(const std::string& path) {
  auto text = base::ReadFile(path);
  EXPECT_TRUE(text.ok()) << path;
  std::smatch m;
  // A named string, because the match holds iterators into it. On a failed read or match the
  // failure is recorded and an all-zero id is answered.
  const std::string bytes = text.ok() ? *text : "";
  EXPECT_TRUE(std::regex_search(bytes, m, std::regex("id: ([0-9a-f]{32})"))) << path;
  auto id = vsync::ParseNoteIDHex(m.size() > 1 ? m[1].str() : "");
  return id.value_or(vsync::NoteID{});
}

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // lstat describes a link itself, so a link is recorded by its mode alone. A regular file with
    // mode 0644 starts "33188:", followed by its bytes, so a changed permission shows as well as
    // changed content; times are not recorded.
    struct stat st {};
    EXPECT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
    std::string entry = std::to_string(st.st_mode) + ":";
    if (S_ISREG(st.st_mode)) {
      auto bytes = base::ReadFile(it->path().string());
      entry += bytes.ok() ? *bytes : "unreadable: " + bytes.error().Text();
    }
    out[fs::relative(it->path(), root).string()] = std::move(entry);
  }
  return out;
}

bool PythonReadsJson(const std::string& text) {
  const std::string dir = MadeTemp();
  const std::string file = dir + "/report.json";
  std::ofstream(file) << text;
  const std::string cmd =
      "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + file + " 2>/dev/null";
  // Zero means python3 ran and parsed the file; a missing python3 also answers false.
  const int rc = std::system(cmd.c_str());
  (void)base::RemoveAll(dir);
  return rc == 0;
}

void MisstateProjection(const std::string& root, const vsync::NoteID& note) {
  vsync::FSBlobStore blobs(root + "/.tavry/sync");
  vsync::KeyringPtr ring = ReadKeyringOnly(root + "/.tavry").value();
  // No signer is given, since a projection is only read and put back here and no document is
  // committed.
  vsync::DocStore store(blobs, vsync::OsFs(), *ring, nullptr, nullptr);
  const std::vector<uint8_t> stored = store.slots().Projection(note).value();
  auto p = reconcile::DecodeProjection(std::string(stored.begin(), stored.end()));
  ASSERT_TRUE(p.ok()) << p.error().Text();
  p->record.title = "Another title";
  p->record.recorded_path = "elsewhere.md";
  const std::string frame = reconcile::EncodeProjection(*p).value();
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
  // Stored through the same slots it was read from, so it reads back normally and differs only in
  // the two fields set above.
  ASSERT_TRUE(store.slots().PutProjection(base::ByteSpan(bytes, frame.size()), note).ok());
}

// The pointer is into `r`, so it holds only while the report lives and its findings are not
// changed.
const Finding* FirstOfKind(const Report& r, std::string_view kind) {
  for (const Finding& f : r.findings) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

}  // namespace tavry::doctor

namespace tavry::reconcile {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace where
// Finding is declared.
void PrintTo(const Finding& f, std::ostream* out) {
  *out << "{" << f.kind << " | " << f.path << " | " << f.note << " | " << f.detail << " | "
       << (f.repairable ? "repairable" : "not repairable") << (f.keepable ? " | keepable" : "")
       << "}";
}

}  // namespace tavry::reconcile

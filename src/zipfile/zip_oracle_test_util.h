// Reading archives back with tools of other projects: Info-ZIP's `unzip -t` and Python's zipfile
// module, so that what this program writes is judged by readers it did not write.
#ifndef TAVRY_ZIPFILE_ZIP_ORACLE_TEST_UTIL_H_
#define TAVRY_ZIPFILE_ZIP_ORACLE_TEST_UTIL_H_

#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace tavry::zipfile::testing {

struct Ran {
  int status = -1;
  std::string out;  // standard output and error
};

inline Ran RunShell(const std::string& command) {
  Ran r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[1 << 14];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `unzip -tq` of the archive: 0 when every entry tests good.
inline Ran UnzipTest(const std::string& archive) {
  return RunShell("unzip -tq " + Quoted(archive));
}

// Python's view of the archive: {"zip64": bool (a ZIP64 end record), "entries": [{"name", "size",
// "method", "needed" (the version needed, 45 for ZIP64 sizes),
// "date" [y, m, d, h, mi, s], "utf8": bool, "mode": int, "data": text (when `with_data` and the
// entry is below 1 MiB, decoded as UTF-8 with replacements)}]}. Null when Python fails to read.
inline nlohmann::json PythonView(const std::string& archive, bool with_data = true) {
  static const char kScript[] = R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    out = {"zip64": False, "entries": []}
    with open(sys.argv[1], "rb") as raw:
        out["zip64"] = b"PK\x06\x06" in raw.read()[-200:]
    for i in z.infolist():
        e = {"name": i.filename, "size": i.file_size, "method": i.compress_type,
             "date": list(i.date_time), "utf8": bool(i.flag_bits & 0x800),
             "mode": i.external_attr >> 16, "needed": i.extract_version}
        if sys.argv[2] == "1" and i.file_size < (1 << 20):
            e["data"] = z.read(i).decode("utf-8", "replace")
        out["entries"].append(e)
    print(json.dumps(out))
)PY";
  Ran r = RunShell("python3 -c " + Quoted(kScript) + " " + Quoted(archive) + " " +
                   (with_data ? "1" : "0"));
  if (r.status != 0) return nullptr;
  return nlohmann::json::parse(r.out, nullptr, false);
}

}  // namespace tavry::zipfile::testing

#endif  // TAVRY_ZIPFILE_ZIP_ORACLE_TEST_UTIL_H_

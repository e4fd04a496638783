// A random graph of optional content groups and visibility expressions naming each other by
// reference, asked whether an expression over its first object is visible: the answer equals
// that of a plain recursive evaluation, however often the graph shares its parts.
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdfrender/interp/optional_content.h"
#include "pdfrender/pdf/xref/xref.h"

namespace {

namespace interp = tavry::pdfrender::interp;
namespace xref = tavry::pdfrender::xref;

// Arguments are indices into the same node vector, so a node may name itself, a later node or the
// same node twice, and cycles are allowed. `on` counts only for a group, `args` only for the other
// three.
struct Node {
  int op = 0;  // 0 group, 1 And, 2 Or, 3 Not
  bool on = false;
  std::vector<int> args;
};

// The recursion ends by depth, not by cycle detection. The result for a node depends on how much
// depth is left, so the memo is keyed by node and depth together; keyed by node alone it could
// return an answer cut off at another level. With up to four arguments per node, the memo also
// keeps shared parts from growing exponentially.
struct Reference {
  const std::vector<Node>& nodes;
  std::map<std::pair<int, int>, bool> memo;

  // A group answers at once and uses up no depth; only a nested expression goes one level down.
  bool Operand(int k, int depth) { return nodes[k].op == 0 ? nodes[k].on : Eval(k, depth + 1); }
  bool Eval(int k, int depth) {
    if (auto it = memo.find({k, depth}); it != memo.end()) return it->second;
    const Node& n = nodes[k];
    bool v = false;
    // Past the limit an expression is false, which a Not directly above it turns into true. And,
    // Or and Not without arguments are false as well.
    if (depth <= interp::kMaxOCDepth) {
      if (n.op == 3) {
        v = !n.args.empty() && !Operand(n.args[0], depth);
      } else if (n.op != 0) {
        for (size_t i = 0; i < n.args.size(); i++) {
          const bool o = Operand(n.args[i], depth);
          // The first operand seeds the result. Starting And from the initial false would make it
          // false for any operands.
          v = i == 0 ? o : (n.op == 1 ? v && o : v || o);
        }
      }
    }
    memo[{k, depth}] = v;
    return v;
  }
};

// Node k becomes object 10 + k, leaving the low numbers for the catalog, page tree and membership
// dictionary. Three nodes give objects 10 to 12 and a table of 13 entries, in which 4 to 9 are
// free.
std::string File(const std::vector<Node>& nodes) {
  std::string body = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  std::string groups, off;
  auto obj = [&](size_t num, const std::string& text) {
    // Objects are not written in number order, so the table grows on demand. Zero can mark an
    // unused number because the header already occupies offset 0.
    if (offsets.size() <= num) offsets.resize(num + 1, 0);
    offsets[num] = body.size();
    body += fmt::format("{} 0 obj\n{}\nendobj\n", num, text);
  };
  static const char* kOps[] = {"", "/And", "/Or", "/Not"};
  for (size_t k = 0; k < nodes.size(); k++) {
    const Node& n = nodes[k];
    if (n.op == 0) {
      obj(10 + k, "<< /Type /OCG /Name (g) >>");
      groups += fmt::format("{} 0 R ", 10 + k);
      // Groups are on by default, so only those that are off need listing.
      if (!n.on) off += fmt::format("{} 0 R ", 10 + k);
      continue;
    }
    std::string expr = std::string("[") + kOps[n.op];
    for (int a : n.args) expr += fmt::format(" {} 0 R", 10 + a);
    obj(10 + k, expr + "]");
  }
  // The catalog has to follow the node loop, which collects both group lists.
  obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + groups + "] /D << /OFF [" +
             off + "] >> >> >>");
  obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  obj(3, "<< /Type /OCMD /VE 10 0 R >>");
  const size_t xref_at = body.size();
  body += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size());
  for (size_t i = 1; i < offsets.size(); i++) {
    // Each entry must be exactly 20 bytes, since readers find entries by multiplication.
    body +=
        offsets[i] == 0 ? "0000000000 65535 f \n" : fmt::format("{:010} 00000 n \n", offsets[i]);
  }
  body += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size(),
                      xref_at);
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t at = 0;
  // Exhausted input reads as zeros, so the remaining nodes become groups that are off.
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  const int n = 1 + next() % 48;
  std::vector<Node> nodes(static_cast<size_t>(n));
  for (Node& node : nodes) {
    // The low two bits pick the kind and the next bit the group state: 4 is a group that is on, 1
    // is an And.
    const uint8_t t = next();
    node.op = t % 4;
    node.on = (t >> 2) & 1;
    if (node.op == 0) continue;
    for (int c = next() % 5; c > 0; c--) node.args.push_back(next() % n);
  }
  const std::string pdf = File(nodes);
  auto file = xref::File::Open(pdf);
  if (!file.ok()) std::abort();
  interp::OptionalContent oc(**file);
  Reference ref{nodes, {}};
  // A group where an expression belongs makes no expression: the dictionary names no groups
  // and so is visible.
  const bool want = nodes[0].op == 0 || ref.Eval(0, 0);
  if (oc.Visible(tavry::pdfrender::obj::Object::MakeRef(3, 0)) != want) std::abort();
  return 0;
}

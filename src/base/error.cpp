#include "base/error.h"

#include <vector>

namespace tavry::base {

ErrorNode::~ErrorNode() {
  // Releasing a long chain of wrapped errors recursively could exhaust the stack: causes this node
  // owns alone are taken apart here, one at a time.
  std::vector<std::shared_ptr<const ErrorNode>> pending;
  if (first_) pending.push_back(std::move(first_));
  if (second_) pending.push_back(std::move(second_));
  while (!pending.empty()) {
    std::shared_ptr<const ErrorNode> node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() != 1) continue;
    // Nodes are never made as const objects (see New and WrapText), so taking their causes is
    // sound.
    auto* owned = const_cast<ErrorNode*>(node.get());
    if (owned->first_) pending.push_back(std::move(owned->first_));
    if (owned->second_) pending.push_back(std::move(owned->second_));
  }
}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += cause.Text();
  return WrapText(std::move(text), cause);
}

Error Error::WrapText(std::string text, const Error& cause) {
  return Error(std::make_shared<ErrorNode>(std::move(text), cause.node_));
}

Error Error::WrapText(std::string text, const Error& first, const Error& second) {
  return Error(std::make_shared<ErrorNode>(std::move(text), first.node_, second.node_));
}

const ErrorNode* FindNode(const Error& err, bool (*match)(const ErrorNode&, const void*),
                          const void* arg) {
  // Wrapping only ever refers to errors that already exist, so the tree is finite and acyclic; an
  // explicit stack keeps long chains off the call stack.
  std::vector<const ErrorNode*> stack{&err.Node()};
  while (!stack.empty()) {
    const ErrorNode* node = stack.back();
    stack.pop_back();
    if (match(*node, arg)) return node;
    if (node->second()) stack.push_back(node->second());
    if (node->first()) stack.push_back(node->first());
  }
  return nullptr;
}

bool Is(const Error& err, const Error& target) {
  auto same = [](const ErrorNode& node, const void* want) { return &node == want; };
  return FindNode(err, same, &target.Node()) != nullptr;
}

}  // namespace tavry::base

/*
 * Evaluates a small path language over a pugixml tree by carrying a list of reached nodes from one
 * step to the next. SelectNodes converts the path to UTF-8, picks the starting node, splits the
 * rest and feeds the result of one step into the following one; SelectSingleNode takes the front
 * of the final list. A step is checked just before it is applied, and a list that runs empty ends
 * the walk.
 */
#include "platform/xml/xml_path.h"

#include <string>

#include "platform/core/utf8.h"

namespace qp::xml {

namespace {

// Keeps empty pieces so that ValidStep can refuse them: "a//b" gives "a", "", "b", and "a/" gives
// "a", "". An empty text gives one empty step, so the path "/" alone selects nothing.
std::vector<std::string> SplitSteps(std::string_view path) {
  std::vector<std::string> steps;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    steps.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return steps;
}

bool ValidStep(const std::string& step, bool last) {
  if (step.empty()) return false;
  // An attribute has no children to step into, so it may only stand last; a bare "@" names nothing
  // and is refused.
  if (step[0] == '@') return last && step.size() > 1;
  return step.find_first_of("[]()|=\"' \t") == std::string::npos;
}

void AddChildren(pugi::xml_node from, const std::string& step, std::vector<XmlNodeRef>* out) {
  for (pugi::xml_node child : from.children()) {
    if (child.type() != pugi::node_element) continue;
    if (step == "*" || step == child.name()) out->push_back({child, {}});
  }
}

void AddAttribute(pugi::xml_node from, const std::string& name, std::vector<XmlNodeRef>* out) {
  pugi::xml_attribute attribute = from.attribute(name.c_str());
  if (attribute) out->push_back({from, attribute});
}

// Contexts are in document order and no two share a child, so each step
// keeps the order without sorting.
std::vector<XmlNodeRef> Step(const std::vector<XmlNodeRef>& contexts, const std::string& step) {
  std::vector<XmlNodeRef> next;
  for (const XmlNodeRef& context : contexts) {
    if (step == ".") {
      next.push_back(context);
    } else if (step[0] == '@') {
      AddAttribute(context.node, step.substr(1), &next);
    } else {
      AddChildren(context.node, step, &next);
    }
  }
  return next;
}

}  // namespace

std::vector<XmlNodeRef> SelectNodes(pugi::xml_node context, std::u16string_view path) {
  std::string text = qp::core::Utf8FromUtf16(path);
  if (!context || text.empty()) return {};
  if (text[0] == '/') {
    context = context.root();
    text.erase(0, 1);
  }
  std::vector<std::string> steps = SplitSteps(text);
  std::vector<XmlNodeRef> nodes{{context, {}}};
  // Once no node is left the remaining steps are not even checked, as the result is empty either
  // way.
  for (size_t i = 0; i < steps.size() && !nodes.empty(); ++i) {
    if (!ValidStep(steps[i], i + 1 == steps.size())) return {};
    nodes = Step(nodes, steps[i]);
  }
  return nodes;
}

XmlNodeRef SelectSingleNode(pugi::xml_node context, std::u16string_view path) {
  std::vector<XmlNodeRef> nodes = SelectNodes(context, path);
  return nodes.empty() ? XmlNodeRef{} : nodes.front();
}

}  // namespace qp::xml

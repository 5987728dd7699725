/*
 * Answers two questions about redistributables: which are needed, and in what sequence the pending
 * ones go in. The first walk keeps its result in a list for order and a set for lookup, changed
 * together, and calls to add accumulate until clear. The second is a free function without shared
 * state: it works on its own copies of the pending names and reads dependencies and supersedes
 * from the catalogue.
 */
#include "instlogic/redist/RedistributableOrder.h"

#include <cstddef>
#include <map>

#include "instlogic/engine/EngineLog.h"

namespace instlogic {

using zelutils::CowString;

void RequiredRedistributables::clear() {
  names_.clear();
  members_.clear();
}

void RequiredRedistributables::append(const CowString& name) {
  if (members_.insert(name).second) names_.push_back(name);
}

void RequiredRedistributables::add(
    const RedistributableCatalogue& catalogue, const CowString& name,
    const std::function<bool(const core::Redistributable&)>& applies) {
  // A depth-first walk with an explicit stack: a frame is a redistributable
  // whose dependencies are being added, with the index of the next one.
  struct Frame {
    CowString name;
    // Borrowed from the catalogue's shared pointer, so the catalogue must not change during the
    // walk.
    const core::Redistributable* entry;
    unsigned next;
  };
  std::vector<Frame> stack;
  // Names on the stack, with their place in it.
  std::map<CowString, std::size_t> onStack;

  const auto enter = [&](const CowString& candidate) {
    if (contains(candidate)) return;
    const auto open = onStack.find(candidate);
    // The candidate is an ancestor whose dependencies are still being added. If A needs B and B
    // needs A, A sits at index 0 and B at 1, which gives "A -> B -> A"; returning here lets B,
    // then A, be added.
    if (open != onStack.end()) {
      CowString cycle;
      for (std::size_t i = open->second; i < stack.size(); ++i) cycle += stack[i].name + u" -> ";
      logError(CowString(u"Redistributable dependency cycle: ") + cycle + candidate);
      return;
    }
    const auto found = catalogue.find(candidate);
    if (found == catalogue.end() || !found->second) {
      logInfo(CowString(u"Redistributable ") + candidate + u" is not in the catalogue");
      return;
    }
    if (!applies(*found->second)) return;
    onStack.emplace(candidate, stack.size());
    stack.push_back(Frame{candidate, found->second.get(), 0});
  };

  enter(name);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.entry->dependencyCount()) {
      // Copied, and the index advanced, before enter, which may grow the stack and leave top
      // dangling.
      const CowString dependency = top.entry->dependency(top.next++);
      enter(dependency);
      continue;
    }
    append(top.name);
    onStack.erase(top.name);
    stack.pop_back();
  }
}

std::vector<CowString> orderForInstallation(const RedistributableCatalogue& catalogue,
                                            const std::vector<CowString>& pending) {
  const auto entryOf = [&](const CowString& name) -> const core::Redistributable* {
    const auto found = catalogue.find(name);
    return found == catalogue.end() ? nullptr : found->second.get();
  };

  // Gathered from the whole pending list first, so position does not matter and a name that is
  // itself dropped still supersedes others.
  std::set<CowString> superseded;
  for (const CowString& name : pending) {
    if (const core::Redistributable* entry = entryOf(name)) {
      for (unsigned i = 0; i < entry->supersedeCount(); ++i) superseded.insert(entry->supersede(i));
    }
  }
  std::vector<CowString> left;
  std::set<CowString> leftNames;
  for (const CowString& name : pending) {
    if (superseded.count(name) == 0 && leftNames.insert(name).second) left.push_back(name);
  }

  std::vector<CowString> order;
  order.reserve(left.size());
  const auto waitsForDependency = [&](const CowString& name) {
    const core::Redistributable* entry = entryOf(name);
    if (entry == nullptr) return false;
    for (unsigned i = 0; i < entry->dependencyCount(); ++i) {
      if (leftNames.count(entry->dependency(i)) != 0) return true;
    }
    return false;
  };
  while (!left.empty()) {
    std::vector<CowString> stillLeft;
    stillLeft.reserve(left.size());
    for (const CowString& name : left) {
      if (waitsForDependency(name)) {
        stillLeft.push_back(name);
      } else {
        order.push_back(name);
        // Erased at once, so names later in this scan no longer wait for it. With A needing B and
        // pending A, B, C, the first scan yields B, C and the second A.
        leftNames.erase(name);
      }
    }
    // Forcing one name out makes each pass shrink the list, so the loop ends even on a cycle.
    if (stillLeft.size() == left.size()) {
      order.push_back(stillLeft.front());
      leftNames.erase(stillLeft.front());
      stillLeft.erase(stillLeft.begin());
    }
    left = std::move(stillLeft);
  }
  return order;
}

}  // namespace instlogic

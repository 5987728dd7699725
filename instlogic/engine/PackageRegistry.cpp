/*
 * Keeps package sources in a multimap under the element's package name. Each operation derives the
 * key before it takes the lock, so the lock covers only the map, and readers receive copies that
 * later changes do not touch.
 */
#include "instlogic/engine/PackageRegistry.h"

#include <algorithm>

#include "core/model/Element.h"

namespace instlogic {

using zelutils::CowString;

CowString PackageRegistry::keyOf(const core::Element& element) {
  return element.archiveEntryName(true);
}

void PackageRegistry::addSource(const core::Element& element, std::int32_t priority,
                                const CowString& location, std::uint64_t size) {
  const CowString key = keyOf(element);
  const PackageSource source{priority, location, size};
  std::lock_guard lock(mutex_);
  const auto [first, last] = sources_.equal_range(key);
  // Search and insertion share one lock, so two threads adding the same record cannot both store
  // it.
  if (std::any_of(first, last, [&](const auto& entry) { return entry.second == source; })) return;
  // A multimap inserts behind the records of an equal key.
  sources_.emplace(key, source);
}

bool PackageRegistry::getSources(const core::Element& element,
                                 std::vector<PackageSource>& sources) const {
  sources.clear();
  const CowString key = keyOf(element);
  {
    std::lock_guard lock(mutex_);
    const auto [first, last] = sources_.equal_range(key);
    for (auto it = first; it != last; ++it) sources.push_back(it->second);
  }
  // Sorts the copy outside the lock. Priorities added as 3, 5, 3 come out as 5, 3, 3, with the two
  // 3s in their order of addition.
  std::stable_sort(
      sources.begin(), sources.end(),
      [](const PackageSource& a, const PackageSource& b) { return a.priority > b.priority; });
  return !sources.empty();
}

bool PackageRegistry::hasSource(const core::Element& element) const {
  const CowString key = keyOf(element);
  std::lock_guard lock(mutex_);
  return sources_.find(key) != sources_.end();
}

void PackageRegistry::removeSources(const core::Element& element) {
  const CowString key = keyOf(element);
  std::lock_guard lock(mutex_);
  // Erasing an unknown key does nothing.
  sources_.erase(key);
}

}  // namespace instlogic

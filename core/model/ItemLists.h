// Access to the model's lists of shared items, kept in insertion order.
#pragma once

#include <memory>
#include <vector>

namespace core {

// The item at the index, or null past the end.
template <typename T>
std::shared_ptr<T> itemAt(const std::vector<std::shared_ptr<T>>& items, unsigned index) {
  return index < items.size() ? items[index] : nullptr;
}

// Appends the item; a null item is refused.
template <typename T>
bool appendItem(std::vector<std::shared_ptr<T>>& items, const std::shared_ptr<T>& item) {
  if (!item) return false;
  items.push_back(item);
  return true;
}

}  // namespace core

// What a soft keyboard asks of the edit it types into: the kind of input the
// edit takes (set and read; the kinds are the keyboard's business).
#pragma once

#include <cstdint>

namespace kfUiUtils {

// A format given with an input kind: two values, kept by no edit so far.
struct InputFormat {
  std::int32_t first = 0;
  std::int32_t second = 0;
};

class InputKindTarget {
 public:
  virtual void setInputKind(std::int32_t kind, const InputFormat& format, bool required) = 0;
  virtual std::int32_t getInputKind() const = 0;

 protected:
  ~InputKindTarget() = default;
};

}  // namespace kfUiUtils

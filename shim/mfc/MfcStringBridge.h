// Lends a class-library string to a call that fills one and copies the
// result back into a system string when the bridge goes out of scope:
//
//   { MfcStringBridge bridge(name); edit.GetWindowText(bridge.get()); }
#pragma once

#include <memory>

#include "shim/mfc/CString.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

class MfcStringBridge {
 public:
  explicit MfcStringBridge(CowString& target) : target_(&target) {}
  // A string made by get() gives its text to the target (embedded NULs
  // kept); a bridge never asked leaves the target untouched.
  ~MfcStringBridge() {
    if (made_ != nullptr) target_->assign(made_->cowString());
  }
  MfcStringBridge(const MfcStringBridge&) = delete;
  MfcStringBridge& operator=(const MfcStringBridge&) = delete;

  // The string to fill, made with the target's text at the first call.
  CString& get() {
    if (made_ == nullptr) made_ = std::make_unique<CString>(*target_);
    return *made_;
  }

 private:
  CowString* target_;
  std::unique_ptr<CString> made_;
};

}  // namespace zelutils

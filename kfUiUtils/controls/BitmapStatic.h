// A static control that paints the bitmap given to it, keyed on its
// top-left pixel over the parent's background brush. An owning one deletes
// each bitmap it is given once that is replaced, and the last one with its
// window.
#pragma once

#include "shim/mfc/Controls.h"

namespace kfUiUtils {

class CBitmapStatic : public CStatic {
 public:
  // deleteWithWindow: the object deletes itself once its window is gone
  // (made with new by the control wrapper).
  explicit CBitmapStatic(bool ownsBitmap, bool deleteWithWindow = false)
      : ownsBitmap_(ownsBitmap), deleteWithWindow_(deleteWithWindow) {}

  bool ownsBitmap() const { return ownsBitmap_; }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void PostNcDestroy() override {
    if (deleteWithWindow_) delete this;
  }
  const char* runtimeClassName() const override { return "CBitmapStatic"; }

 private:
  bool ownsBitmap_;
  bool deleteWithWindow_;
  HBITMAP bitmap_ = nullptr;
};

}  // namespace kfUiUtils

// The toolkit's group box: a thin frame in the text colour with the caption
// set into its top edge, shortened with "…" when the box is too narrow.
#pragma once

#include "shim/mfc/Controls.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

class CLabelStatic : public CButton {
 public:
  // deleteWithWindow: the object deletes itself once its window is gone
  // (made with new by the control wrapper).
  explicit CLabelStatic(bool deleteWithWindow = false) : deleteWithWindow_(deleteWithWindow) {}

  // The caption as drawn (shortened once painted too narrow).
  const zelutils::CowString& caption() const { return caption_; }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void PreSubclassWindow() override { readCaption(); }
  void PostNcDestroy() override {
    if (deleteWithWindow_) delete this;
  }
  const char* runtimeClassName() const override { return "CLabelStatic"; }

 private:
  bool deleteWithWindow_;
  void readCaption();
  void paint();

  zelutils::CowString caption_;
  int captionWidth_ = 0;  // 0: not measured
  int captionHeight_ = 0;
};

}  // namespace kfUiUtils

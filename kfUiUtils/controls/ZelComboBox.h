// The toolkit's combo box for touch screens: a themed drop button in place of
// the arrow, taller list items, a list widened to its longest item and kept
// inside the screen, and Enter, Escape and the arrow keys handled by the
// combo box itself. A combo box with an edit field gets a CComboEdit, which
// carries a word-suggestion dictionary for the soft keyboards. Dialogs
// subclass their combo boxes with it.
#pragma once

#include <memory>

#include "shim/mfc/Controls.h"
#include "shim/mfc/GdiWrappers.h"

namespace kfUiUtils {

class CComboEdit;
class CZelButton;

// The control id of a combo box's drop button.
inline constexpr int kComboDropButtonId = 1;

// Whether a toolkit combo box of the process has its list open.
bool isComboListOpen();

class CZelComboBox : public CComboBox {
 public:
  CZelComboBox();
  ~CZelComboBox() override;

  // Whether the list is widened to its longest item when it opens (the
  // default).
  void setFitListWidth(bool fit) { fitListWidth_ = fit; }

  CZelButton* dropButton() const { return dropButton_.get(); }
  // The width the closed box shows its text in: its field, left of the drop
  // button, less the text's margin.
  int textRoom() const;
  // The edit field's object; null for a drop-down list.
  CComboEdit* innerEdit() const { return innerEdit_.get(); }
  int selectionAtOpen() const { return selectionAtOpen_; }

  void PreSubclassWindow() override;
  bool PreTranslateMessage(MSG* message) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CZelComboBox"; }

 private:
  RECT buttonRect() const;
  void createDropButton();
  void createInnerEdit();
  void subclassList();
  void alignInnerEdit();
  void onDropDown();
  // What a closing of the list undoes: the flag, the 3D pause, the disabled
  // wait cursor.
  void onListClosed();
  // Closes the list; with restore, the selection at opening comes back.
  void closeList(bool restore);
  bool onKeyDown(WPARAM key, LRESULT& result);

  std::unique_ptr<CZelButton> dropButton_;
  std::unique_ptr<CComboEdit> innerEdit_;
  CBrush backgroundBrush_;
  int selectionAtOpen_ = -1;
  // The wait cursor's state when the list opened, put back when it closes.
  bool waitCursorAtOpen_ = true;
  bool fitListWidth_ = true;
};

namespace detail {
// The process-wide combo state back to a fresh process's.
void forgetComboState();
}  // namespace detail

}  // namespace kfUiUtils

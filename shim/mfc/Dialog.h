// The class library's dialog: created from a template of the calling
// thread's current resource module, modeless (Create) or modal (DoModal on
// the class library's loop), with data exchange between members and controls.
#pragma once

#include <atomic>

#include "shim/mfc/CString.h"
#include "shim/mfc/Wnd.h"

// One run of DoDataExchange: the direction, and whether a step failed (the
// steps after a failure do nothing).
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, bool saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* const m_pDlgWnd;
  const bool m_bSaveAndValidate;
  bool failed() const { return failed_; }
  void Fail() { failed_ = true; }

 private:
  bool failed_ = false;
};

// Subclasses the dialog's control `id` with `control` at the first exchange;
// a missing control, or one already known, fails the exchange (DBGCHK).
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);
// The control's text to `value` (saving) or `value` to the control, written
// only when it differs; a missing control fails the exchange (DBGCHK).
void DDX_Text(CDataExchange* exchange, int id, CString& value);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr)
      : m_pParentWnd(parent), templateId_(templateId) {}

  void setTemplateId(UINT id) { templateId_ = id; }
  UINT templateId() const { return templateId_; }

  // Modeless, from the template; false when it cannot be made.
  bool Create(UINT templateId, CWnd* parent = nullptr);
  // Modal on the calling thread, owned by the parent's top-level window, else
  // by the main window. The modal result; -1 when the dialog cannot be made
  // or a quit message ended the loop (posted again for the loop outside).
  virtual INT_PTR DoModal();
  // Stores the result and stops the modal loop (from any thread).
  void EndDialog(INT_PTR result);

  INT_PTR modalResult() const { return modalResult_; }
  void setModalResult(INT_PTR result) { modalResult_ = result; }
  // Whether the modal loop goes on (asked after each message).
  virtual bool ContinueModal() { return continueModal_.load(); }
  bool isInModalLoop() const { return inModalLoop_; }

  // UpdateData(false); true (the dialog manager focuses the first control).
  virtual bool OnInitDialog();
  // UpdateData(true), then EndDialog(IDOK); a failed exchange keeps it open.
  virtual void OnOK();
  virtual void OnCancel();
  void GotoDlgCtrl(CWnd* control);

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // Keyboard and mouse messages of the dialog's tree go to IsDialogMessageW.
  bool PreTranslateMessage(MSG* message) override;
  const char* runtimeClassName() const override { return "CDialog"; }

 protected:
  CWnd* m_pParentWnd;

 private:
  HWND createFromTemplate(HWND parent, bool modal);

  UINT templateId_;
  std::atomic<INT_PTR> modalResult_{-1};
  std::atomic<bool> continueModal_{false};
  bool inModalLoop_ = false;
};

// Full-screen dialogs that show one text in a read-only edit: the release
// notes of a new version and the list of missing files.
#pragma once

#include "kfUiUtils/dialogs/DlgBase.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {
class PageNewVersionLogic;
class PageWelcomeLogic;
}  // namespace instlogic

namespace installer {

class ReadOnlyTextDlg : public kfUiUtils::CDlgBase {
 public:
  bool OnInitDialog() override;
  // Made full screen once shown, and activated.
  void checkDialogSize() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 protected:
  // caption: the untranslated caption; editId: the edit that shows the text.
  ReadOnlyTextDlg(const kfUiUtils::TemplateIdSet& templates, const char* caption, int editId,
                  zelutils::CowString text, CWnd* parent);

 private:
  const char* caption_;
  int editId_;
  zelutils::CowString text_;
};

inline constexpr kfUiUtils::TemplateIdSet kReleaseNotesTemplates{
    {1, 151}, {1, 152}, {1, 153}, {1, 150}};
inline constexpr kfUiUtils::TemplateIdSet kMissingFilesTemplates{
    {1, 155}, {1, 156}, {1, 157}, {1, 154}};

class ReleaseNotesDlg : public ReadOnlyTextDlg {
 public:
  ReleaseNotesDlg(zelutils::CowString notes, CWnd* parent);
  const char* runtimeClassName() const override { return "ReleaseNotesDlg"; }
};

class MissingFilesDlg : public ReadOnlyTextDlg {
 public:
  MissingFilesDlg(zelutils::CowString files, CWnd* parent);
  const char* runtimeClassName() const override { return "MissingFilesDlg"; }
};

// The new-version page's "Show release notes" (button 1086): the offered
// version's notes, modal over the page.
void showReleaseNotes(const instlogic::PageNewVersionLogic& logic, CWnd* page);
// The welcome page's Details (button 1010): the missing files, modal over
// the page.
void showMissingFiles(const instlogic::PageWelcomeLogic& logic, CWnd* page);

}  // namespace installer

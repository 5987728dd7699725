/*
 * Shows the features as a check tree and keeps its boxes, the logic's selection and the space
 * figures in step. The logic fills the tree through clearTree, addFeature and endFill; items_ maps
 * each feature to its shared pointer and tree item, and ready_ holds user changes back until the
 * fill has ended. A change arrives as notices from the tree: the query may ask the user and
 * refuse, and the changed notice hands the result to the logic, after which boxes and space text
 * are read back from it.
 */
#include "installer/pages/FeatureSelectionPage.h"

#include <vector>

#include "installer/CInstallerApp.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "instlogic/wizard/InstallerController.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "platform/StorageNames.h"
#include "shim/commctrl/StandardControls.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {
namespace {

constexpr int kTree = 1017;
constexpr int kPrompt = 1018;
constexpr int kSpaceLabel = 1021;
constexpr int kSpaceText = 1022;
constexpr int kNoticeIcon = 1072;
constexpr int kDescriptionLabel = 1092;
constexpr int kDescription = 1093;
constexpr int kNotice = 1094;

}  // namespace

// The first flag that is set wins: a feature that needs both rights and a download gets the rights
// text with icons {239, 240, 228}. With no flag set the text stays null, which onSelectionChanged
// takes as no notice.
FeatureNotice featureNotice(bool needsAdmin, bool downloadable, bool unavailable) {
  if (needsAdmin) return {u"Requires administrative rights.", {239, 240, 228}};
  if (downloadable) return {u"Requires Internet connection", {225, 227, 226}};
  if (unavailable) return {u"Update server is unreachable", {232, 233, 231}};
  return {};
}

zelutils::CowString featureSpaceText(std::uint64_t required, std::uint64_t available,
                                     bool labelled) {
  zelutils::CowString text = zelutils::formatPlaceholders(
      zelutils::translate(u"{1} of {2}").c_str(), platform::formatByteSize(required, 1, false),
      platform::formatByteSize(available, 1, false));
  if (!labelled) text = zelutils::translate(u"Space required:") + u"  " + text;
  return text;
}

FeatureSelectionPage::FeatureSelectionPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
    : WizardPage(logic, kTemplates, frame),
      featureLogic_(dynamic_cast<instlogic::PageFeatureSelectionLogic*>(logic)) {
  // The cast gives null for a logic of another kind; the page then registers nowhere and the tree
  // gets no logic either.
  if (featureLogic_ != nullptr) featureLogic_->setTreeListener(this);
  tree_.setLogic(featureLogic_);
}

FeatureSelectionPage::~FeatureSelectionPage() = default;

// Fetches the logic anew at each use instead of relying on the pointer kept by the constructor.
// The result can be null, so callers test it.
instlogic::PageFeatureSelectionLogic* FeatureSelectionPage::liveLogic() const {
  return logicAs<instlogic::PageFeatureSelectionLogic>();
}

void FeatureSelectionPage::beforeDestroy() {
  // The logic holds a bare pointer to this page as its listener; it must be taken back before the
  // page goes, or a later fill would call into a destroyed object.
  if (instlogic::PageFeatureSelectionLogic* live = liveLogic()) live->setTreeListener(nullptr);
  tree_.setLogic(nullptr);
}

bool FeatureSelectionPage::OnInitDialog() {
  // Attached before the base's initialization, so that whatever runs from there finds the tree
  // with a window. Without one addFeature drops what it is given.
  tree_.SubclassDlgItem(kTree, this);
  return WizardPage::OnInitDialog();
}

zelutils::CowString FeatureSelectionPage::getTitleText() {
  return zelutils::translate(u"Select Features");
}

bool FeatureSelectionPage::isNextEnabled() {
  instlogic::PageFeatureSelectionLogic* live = liveLogic();
  // The logic's onNext serves as a question here: it runs whenever the button's state is asked
  // for, not just on a press. The press itself goes through checkSpaceOrWarn.
  return live != nullptr && live->onNext();
}

zelutils::CowString FeatureSelectionPage::getNextText() {
  if (instlogic::PageFeatureSelectionLogic* live = liveLogic()) live->updateRedistPage();
  return WizardPage::getNextText();
}

bool FeatureSelectionPage::onNext() {
  instlogic::PageFeatureSelectionLogic* live = liveLogic();
  return live != nullptr && live->checkSpaceOrWarn();
}

// Null for a feature that was not added, and for a null feature, since addFeature stores neither.
// Callers then do nothing or, in addFeature, fall back to the root.
HTREEITEM FeatureSelectionPage::itemOf(const core::Feature* feature) const {
  const auto found = items_.find(feature);
  return found != items_.end() ? found->second.second : nullptr;
}

// ---- The tree builder -----------------------------------------------------------------

void FeatureSelectionPage::clearTree() {
  // The items go before the map: their data are bare feature pointers, and the shared pointers in
  // items_ keep those features alive.
  if (tree_.m_hWnd != nullptr) tree_.DeleteAllItems();
  ready_ = false;
  items_.clear();
}

void FeatureSelectionPage::addFeature(const FeaturePtr& parent, const FeaturePtr& feature,
                                      bool checked) {
  if (tree_.m_hWnd == nullptr || feature == nullptr) return;
  // A parent has to be added before its children; a child whose parent is not in items_ yet lands
  // at the top level.
  HTREEITEM parentItem = parent != nullptr ? itemOf(parent.get()) : nullptr;
  HTREEITEM item = tree_.InsertItem(zelutils::translate(feature->displayName()).c_str(),
                                    parentItem != nullptr ? parentItem : TVI_ROOT, TVI_LAST);
  if (item == nullptr) return;
  tree_.SetItemData(item, reinterpret_cast<DWORD_PTR>(feature.get()));
  items_[feature.get()] = {feature, item};
  tree_.setCheckQuietly(item, checked ? FeatureTreeCtrl::kChecked : FeatureTreeCtrl::kUnchecked);
}

void FeatureSelectionPage::expandFeature(const FeaturePtr& feature, bool expanded) {
  if (HTREEITEM item = itemOf(feature.get()))
    tree_.Expand(item, expanded ? TVE_EXPAND : TVE_COLLAPSE);
}

void FeatureSelectionPage::endFill() {
  // Sorts just the direct children of each top-level item. The top level and deeper levels keep
  // the order in which they were added, because addFeature inserts with TVI_LAST.
  for (HTREEITEM top = tree_.GetRootItem(); top != nullptr; top = tree_.GetNextSiblingItem(top)) {
    tree_.SendMessage(TVM_SORTCHILDREN, FALSE, reinterpret_cast<LPARAM>(top));
  }
  ready_ = true;
  updateSpace();
}

void FeatureSelectionPage::setFeatureChecked(const FeaturePtr& feature, bool checked) {
  if (HTREEITEM item = itemOf(feature.get())) {
    tree_.setCheckQuietly(item, checked ? FeatureTreeCtrl::kChecked : FeatureTreeCtrl::kUnchecked);
  }
}

// ---- Refresh and the tree's notices ----------------------------------------------------

void FeatureSelectionPage::refresh() {
  instlogic::PageFeatureSelectionLogic* live = liveLogic();
  if (live == nullptr) return;
  SetDlgItemText(kPrompt, zelutils::translate(u"Select the features setup will install.").c_str());
  SetDlgItemText(kDescriptionLabel, zelutils::translate(u"Description").c_str());
  SetDlgItemText(kSpaceText, u"");
  // The description's two layouts: its whole rectangle, and the same ending
  // at the top of the notice.
  GetDlgItem(kDescription)->GetWindowRect(&fullDescription_);
  // GetWindowRect answers in screen coordinates, while MoveWindow in onSelectionChanged needs
  // those of the page.
  ScreenToClient(&fullDescription_);
  RECT notice{};
  GetDlgItem(kNotice)->GetWindowRect(&notice);
  ScreenToClient(&notice);
  shortDescription_ = fullDescription_;
  // With a description from 40 to 200 and a notice starting at 170, the short layout runs from 40
  // to 170 and leaves the notice uncovered.
  shortDescription_.bottom = notice.top;

  live->refreshSelection();
  if (HTREEITEM first = tree_.GetRootItem()) {
    tree_.SendMessage(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(first));
    // Selecting the item sends TVN_SELCHANGED, whose handler places the description, so both
    // rectangles must have been measured by now.
    tree_.SelectItem(first);
  }
  if (live->hasFailedFeatures()) {
    showMessageBox(m_hWnd,
                   u"Some features that previously were skipped due to an install/download "
                   u"failure are now preselected to be reinstalled.",
                   getAppTitle(getFrame().controller(), true), MB_ICONINFORMATION);
  }
  WizardPage::refresh();
}

void FeatureSelectionPage::onSelectionChanged(HTREEITEM item) {
  instlogic::PageFeatureSelectionLogic* live = liveLogic();
  if (live == nullptr || item == nullptr) return;
  // The item yields only a bare pointer; the map turns it into the shared pointer that
  // getFeatureInfo takes.
  const auto found = items_.find(tree_.featureOf(item));
  if (found == items_.end()) return;
  CowString description;
  bool downloadable = false;
  bool unavailable = false;
  bool needsAdmin = false;
  live->getFeatureInfo(found->second.first, description, downloadable, unavailable, needsAdmin);
  const FeatureNotice notice = featureNotice(needsAdmin, downloadable, unavailable);
  CWnd* noticeText = GetDlgItem(kNotice);
  CWnd* noticeIcon = GetDlgItem(kNoticeIcon);
  if (notice.text != nullptr) {
    noticeText->SetWindowText(zelutils::translate(notice.text).c_str());
    noticeText->ShowWindow(SW_SHOW);
    showBitmap(*noticeIcon, notice.icons, SW_SHOW);
  } else {
    noticeText->ShowWindow(SW_HIDE);
    noticeIcon->ShowWindow(SW_HIDE);
  }
  CWnd* text = GetDlgItem(kDescription);
  text->SetWindowText(zelutils::translate(description).c_str());
  text->MoveWindow(notice.text != nullptr ? shortDescription_ : fullDescription_);
}

LRESULT FeatureSelectionPage::onQueryChange(const core::Feature& feature, bool checking) {
  instlogic::PageFeatureSelectionLogic* live = liveLogic();
  const auto found = items_.find(&feature);
  // During a fill, or for an unknown feature, the change is let through without a question.
  if (live == nullptr || !ready_ || found == items_.end()) return 0;
  instlogic::PageFeatureSelectionLogic::FeatureList changed;
  live->previewChange(found->second.first, checking, changed);
  if (changed.empty()) return 0;
  // Each name ends with a line break: features A and B give "A\nB\n", and the break after {1} then
  // leaves a blank line before the question.
  CowString names;
  for (const FeaturePtr& other : changed) {
    names += zelutils::translate(other->displayName());
    names += u"\n";
  }
  const CowString question = zelutils::formatPlaceholders(
      zelutils::translate(checking ? u"In order to install this feature the following dependent "
                                     u"features will also be selected:\n\n{1}\nDo you want to "
                                     u"continue?"
                                   : u"This feature is needed by the the following "
                                     u"features:\n\n{1}\nDo you want to continue and deselect "
                                     u"also those features?")
          .c_str(),
      names);
  const std::int32_t answer = showMessageBox(
      m_hWnd, question, getAppTitle(getFrame().controller(), true), MB_YESNO | MB_ICONQUESTION);
  // Only an explicit No refuses the change; any other return value lets it go ahead.
  return answer == IDNO ? kFeatureChangeRefused : 0;
}

void FeatureSelectionPage::onChanged(const core::Feature& feature, bool checked) {
  instlogic::PageFeatureSelectionLogic* live = liveLogic();
  const auto found = items_.find(&feature);
  if (live == nullptr || !ready_ || found == items_.end()) return;
  // Keep the feature alive: the logic may refill the tree.
  const FeaturePtr changed = found->second.first;
  // The logic comes first, since the boxes and the space figures below are both read from the
  // selection it has just changed.
  live->onFeatureChecked(changed, checked);
  showSelection();
  updateSpace();
}

void FeatureSelectionPage::showSelection() {
  const instlogic::InstallerController& controller = getFrame().controller();
  for (const auto& [feature, entry] : items_) {
    const auto& [shared, item] = entry;
    if (tree_.GetChildItem(item) != nullptr) continue;  // a group sums up its children
    const UINT state = controller.isFeatureSelected(shared) ? FeatureTreeCtrl::kChecked
                                                            : FeatureTreeCtrl::kUnchecked;
    if (tree_.itemCheck(item) != state) tree_.setCheckQuietly(item, state);
  }
}

void FeatureSelectionPage::updateSpace() {
  instlogic::PageFeatureSelectionLogic* live = liveLogic();
  if (live == nullptr) return;
  // The QVGA template, which every screen class shows, labels the text.
  const bool labelled = ::GetDlgItem(m_hWnd, kSpaceLabel) != nullptr;
  SetDlgItemText(kSpaceText,
                 featureSpaceText(live->requiredSpace(), live->availableSpace(), labelled).c_str());
  live->collectRequiredRedist();
  // Calls the base on purpose: this page's own refresh would select the first item again and could
  // repeat the message about failed features at every click.
  WizardPage::refresh();
  getFrame().updateTitle();
}

bool FeatureSelectionPage::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_NOTIFY && lParam != 0) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == kTree) {
      if (header->code == kFeatureTreeQuery || header->code == kFeatureTreeChanged) {
        const auto* notice = reinterpret_cast<const NMFEATURETREE*>(lParam);
        // Zero lets a queried change proceed, and it stays the answer when the notice carries no
        // feature.
        result = 0;
        if (notice->feature != nullptr) {
          if (header->code == kFeatureTreeQuery) {
            result = onQueryChange(*notice->feature, notice->checking != FALSE);
          } else {
            onChanged(*notice->feature, notice->checking != FALSE);
          }
        }
        return true;
      }
      // Unlike the two notices above, a selection change is not consumed here and still reaches
      // the base below.
      if (header->code == TVN_SELCHANGEDW) {
        onSelectionChanged(reinterpret_cast<const NMTREEVIEWW*>(lParam)->itemNew.hItem);
      }
    }
  }
  return WizardPage::onMessage(message, wParam, lParam, result);
}

}  // namespace installer

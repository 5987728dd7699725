// The toolkit's list view: control colours and the 3D frame; an optional
// single-check mode (tick and ball images, one item always checked); a
// multi-select mode reached through a tap-and-hold menu; column widths that
// fit themselves to the headings and to the texts of the rows around the
// visible page; and a frozen picture while redrawing is switched off. Its
// header (a CZelHeaderCtrl) is subclassed when the first column is inserted.
#pragma once

#include <utility>
#include <vector>

#include "kfUiUtils/controls/ZelHeaderCtrl.h"
#include "shim/mfc/GdiWrappers.h"

namespace kfUiUtils {

class CZelMenu;

// Posted by the list to itself when its rows or size may need other widths:
// 0 after a size change (always refits), 1 after scrolling (refits when the
// top row moved).
inline constexpr UINT kMessageListRefit = 41964;
inline constexpr UINT_PTR kListFitTimer = 180907;

// Context menu commands.
inline constexpr UINT kListSelectAll = 10;
inline constexpr UINT kListSelectAllBelow = 11;
inline constexpr UINT kListSelectMultiple = 12;
inline constexpr UINT kListCancelSelection = 13;

class CZelListCtrl : public CListCtrl {
 public:
  // Mode bits of the column fitting.
  static constexpr UINT kFitRowTexts = 0x1;
  static constexpr UINT kFitHeadings = 0x2;
  static constexpr UINT kFitGrow = 0x100;
  static constexpr UINT kFitShrink = 0x200;
  static constexpr UINT kFitSpreadSurplus = 0x10000;
  static constexpr UINT kFitSpreadShortage = 0x20000;

  explicit CZelListCtrl(bool singleCheck = false);
  ~CZelListCtrl() override;

  // The hooks, in this order. setCheckImages with blank: a blank, the checked
  // and the unchecked box as the small image list.
  virtual void setCheckImages(bool withBlank);
  // Entries of the tap-and-hold menu that come before the list's own.
  virtual void fillContextMenu(CZelMenu& menu);
  virtual void onContextCommand(UINT /*command*/) {}

  // Fits one column (flags 1 row texts, 2 heading, 4 on the last column: it
  // also grows to the client width); the total width of the columns.
  int fitColumn(int column, UINT flags);
  // Fits every column with the mode; -1 without columns.
  int fitAllColumns(UINT mode, int growColumn, int shrinkColumn);
  // The header's last column, -1 without a header.
  int lastColumn() const;
  // Leaves multi-select mode and deselects every item.
  void cancelSelection();
  // Adds a column; the width and the sub-item only when not -1.
  int insertColumn(int index, LPCWSTR heading, int format, int width, int subItem);
  // The text margin of a heading, counted twice by the header's width.
  int listTextMargin() const;
  // The height of a row (an empty list measures a temporary one).
  int rowHeight();

  CZelHeaderCtrl& header() { return header_; }
  bool multiSelectMode() const { return multiSelectMode_; }
  void setSelectionAllowed(bool allowed) { selectionAllowed_ = allowed; }
  void setContextMenu(bool enabled) { contextMenu_ = enabled; }
  void setMultiSelectMenu(bool enabled) { multiSelectMenu_ = enabled; }
  // Whether PreSubclassWindow starts the first fit's timer (default true).
  void setFitTimer(bool enabled) { fitTimer_ = enabled; }
  // The rows measured so far, [first, end).
  std::pair<int, int> measuredRows() const { return {fit_.rowStart, fit_.rowEnd}; }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool PreTranslateMessage(MSG* message) override;
  void PreSubclassWindow() override;
  const char* runtimeClassName() const override { return "CZelListCtrl"; }

 protected:
  void applyWidths();
  // Measures the rows around the visible page; true when a width grew or
  // rows were measured.
  bool measureRows();

 private:
  struct FitRecord {
    bool enabled = true;
    UINT mode = 258;
    int growColumn = -1;
    int shrinkColumn = -1;
    bool lastColumnOnly = true;
    int first = -1;
    int end = -1;
    std::vector<int> headerWidths;
    std::vector<int> textWidths;
    int rowStart = -1;
    int rowEnd = -1;
    int lastTopIndex = -1;
    int lastClientWidth = -1;
    int totalWidth = -1;
  };

  int columnCount() const;
  int clientWidth() const;
  // Rows [from, to) of the fit's columns measured into widths.
  void measureRowRange(int from, int to, std::vector<int>& widths, std::vector<bool>& hasText);
  void spreadDifference(int clientWidth, int total);
  void makeCheckImages(CBitmap& checked, CBitmap& unchecked, bool withBlank);
  void afterColumnChange();
  void attachHeader();
  LRESULT onItemChanging(const NMLISTVIEW& change);
  void drawItem(NMLVCUSTOMDRAW& draw, LRESULT& result);
  LRESULT onRefit(WPARAM wParam);
  void onButtonDown(WPARAM wParam, LPARAM lParam);
  void openContextMenu(POINT client);

  bool redrawOff_ = false;
  CZelHeaderCtrl header_;
  bool headerAttachTried_ = false;
  CImageList checkImages_;
  bool multiSelectMode_ = false;
  bool multiSelectMenu_ = true;
  bool contextMenu_ = true;
  bool selectionAllowed_ = true;
  bool singleCheck_;
  bool fitTimer_ = true;
  UINT_PTR fitTimerId_ = 0;
  int columnExtra_ = 30;
  FitRecord fit_;
};

// The process-wide guard of the single-check mode back to clear (tests).
void resetListGuardForTests();

}  // namespace kfUiUtils

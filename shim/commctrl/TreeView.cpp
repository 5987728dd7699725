// "SysTreeView32": a tree of labelled items with images, state images (check
// boxes with TVS_CHECKBOXES), expansion and one selected item (the caret).
//
// Item handles come from a per-tree counter and are never reused, so a
// deleted, stale or foreign handle fails the call. Notifications are sent;
// the tree re-reads its items after each send, since handlers may call back
// into it. TVM_EXPAND and TVM_SETITEM notify nothing.
//
// A tap on +/- toggles (TVN_ITEMEXPANDINGW, refusable, TVN_ITEMEXPANDEDW), on
// a label or icon selects (TVN_SELCHANGINGW, refusable, TVN_SELCHANGEDW);
// every release sends NM_CLICK, and a release on a state icon then advances
// its index unless the answer was non-zero. Space sends TVN_KEYDOWN, then
// advances the caret item.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/ControlSupport.h"
#include "shim/kernel/CaseTable.h"

namespace shim::controls {
namespace {

// The indent of a level until TVM_SETINDENT changes it; the expand button
// is 9 pixels at that indent and grows and shrinks with it.
constexpr int kDefaultIndent = 16;
// Rows scrolled for one wheel notch, which is a delta of 120.
constexpr int kWheelRows = 3;
constexpr int kCheckBoxSize = 13;

using Id = std::uintptr_t;

// One item. The tree is held as ids rather than pointers: parent is 0 for a root, and children
// lists ids in display order. The id of an item has to be in exactly one list, that of its parent
// or the roots, and in TreeState::nodes; insert and remove keep the two in step.
struct Node {
  Id parent = 0;
  std::vector<Id> children;
  std::u16string text;
  // The TVIS_ bits, with the state image index in bits 12 to 15. TVIS_SELECTED is set by select
  // alone; insert and setItem mask it out.
  UINT state = 0;
  int image = 0;
  int selectedImage = 0;
  // The cChildren value of the application. A positive one makes the item count as a parent before
  // it has children, so a TVN_ITEMEXPANDINGW handler can add them on demand.
  int childrenFlag = 0;
  LPARAM data = 0;
};

struct TreeState {
  std::map<Id, Node> nodes;
  std::vector<Id> roots;
  // Starts at 1 because id 0 stands for no item: no parent, no caret, a null handle.
  Id next = 1;
  Id caret = 0;
  int top = 0;  // index of the first visible row
  int indent = kDefaultIndent;
  HIMAGELIST images = nullptr;
  HIMAGELIST stateImages = nullptr;
  // The check box list the tree made itself, kept apart from stateImages so that destroy still
  // finds it after TVM_SETIMAGELIST has put another list in use.
  HIMAGELIST ownStateImages = nullptr;
  bool focused = false;
  UINT pressFlags = 0;
  Id pressItem = 0;
  // Set by the press of a double click and consumed by the release that follows, which sends
  // NM_DBLCLK.
  bool doubleTap = false;
};

// One line of the flattened tree, as visibleRows lists it; level is 0 for a root.
struct Row {
  Id id;
  int level;
};

// Guards the lookup in the table, not the TreeState found there. It is not recursive, so code that
// holds it must not call stateOf.
std::mutex tableMutex;
std::map<HWND, TreeState>& table() {
  // Allocated once and never deleted, so no destructor takes the table away at exit while a window
  // may still look itself up.
  static auto* trees = new std::map<HWND, TreeState>();
  return *trees;
}

// Creates an empty state on the first call for a window. The reference outlives the lock: std::map
// does not move its elements when others are added or erased, so it holds until destroy erases
// this tree.
TreeState& stateOf(HWND tree) {
  std::lock_guard lock(tableMutex);
  return table()[tree];
}

Id idOf(HTREEITEM item) { return reinterpret_cast<Id>(item); }
HTREEITEM handleOf(Id id) { return reinterpret_cast<HTREEITEM>(id); }
DWORD styleOf(HWND tree) { return static_cast<DWORD>(GetWindowLongW(tree, GWL_STYLE)); }

// Null for a handle the tree does not hold, including a null handle and TVI_ROOT, so callers that
// accept those test isRoot first. The pointer is good until the item is erased; look it up again
// after a notification.
Node* find(HWND tree, HTREEITEM item) {
  TreeState& state = stateOf(tree);
  auto found = state.nodes.find(idOf(item));
  return found != state.nodes.end() ? &found->second : nullptr;
}

bool isRoot(HTREEITEM item) { return item == nullptr || item == TVI_ROOT; }

// The parent has to be 0 or an existing id, since operator[] would add an empty node for an
// unknown one.
std::vector<Id>& siblingsOf(TreeState& state, Id parent) {
  return parent == 0 ? state.roots : state.nodes[parent].children;
}

// TVS_CHECKBOXES, at creation or when first seen, gives the tree its own
// state images (blank, empty box, checked box).
void ensureCheckBoxes(HWND tree) {
  TreeState& state = stateOf(tree);
  if ((styleOf(tree) & TVS_CHECKBOXES) == 0 || state.ownStateImages != nullptr) return;
  state.ownStateImages = makeCheckBoxImages(kCheckBoxSize, true);
  // A state list the application has already set stays in use.
  if (state.stateImages == nullptr) state.stateImages = state.ownStateImages;
}

// Flattens the tree depth first into the rows that expansion leaves open, whether or not they are
// scrolled into view. TreeState::top and the row indexes used elsewhere count in this list. An
// explicit stack holds a sibling list and a position for every open level, so deep trees need no
// recursion.
std::vector<Row> visibleRows(HWND tree) {
  const TreeState& state = stateOf(tree);
  std::vector<Row> rows;
  std::vector<std::pair<const std::vector<Id>*, size_t>> stack{{&state.roots, 0}};
  while (!stack.empty()) {
    auto& [siblings, at] = stack.back();
    if (at >= siblings->size()) {
      stack.pop_back();
      continue;
    }
    // The position moves on before a child list is pushed: emplace_back may move the stack's
    // storage, after which siblings and at must not be used.
    const Id id = (*siblings)[at++];
    // The depth of the stack gives the level: one list on it means a root at level 0, two mean a
    // child at level 1.
    const int level = static_cast<int>(stack.size()) - 1;
    rows.push_back({id, level});
    const Node& node = state.nodes.at(id);
    if ((node.state & TVIS_EXPANDED) != 0 && !node.children.empty()) {
      stack.emplace_back(&node.children, 0);
    }
  }
  return rows;
}

// All rows share one height, that of the tallest of text and images. A 13 pixel font and 16 pixel
// icons give max(17, 16) = 17.
int rowHeight(HWND tree) {
  const TreeState& state = stateOf(tree);
  return std::max({fontHeight(tree) + 4, static_cast<int>(imageListIconSize(state.images).cy),
                   static_cast<int>(imageListIconSize(state.stateImages).cy)});
}

int pageRows(HWND tree) {
  RECT client{};
  GetClientRect(tree, &client);
  // Counts whole rows: a 100 pixel client with 17 pixel rows holds 5. The minimum of 1 keeps page
  // scrolling moving in a very low window.
  return std::max(1, static_cast<int>(client.bottom) / rowHeight(tree));
}

bool hasChildren(const Node& node) { return !node.children.empty() || node.childrenFlag > 0; }

struct Parts {
  RECT row{};
  RECT button{};
  RECT stateIcon{};
  RECT icon{};
  RECT label{};
};

// Lays out a row from left to right as button, state image, icon and label, in client coordinates;
// hitTest and paint both use it, so clicks land on what is drawn. The id in row must exist. Rows
// above the top get a negative y.
Parts partsOf(HWND tree, const Row& row, int rowIndex) {
  const TreeState& state = stateOf(tree);
  const Node& node = state.nodes.at(row.id);
  RECT client{};
  GetClientRect(tree, &client);
  const int height = rowHeight(tree);
  Parts parts;
  const int y = (rowIndex - state.top) * height;
  parts.row = RECT{0, y, client.right, y + height};
  const bool atRoot = (styleOf(tree) & TVS_LINESATROOT) != 0;
  // At level 1 with TVS_LINESATROOT and an indent of 16, x is 32: the button takes 16 to 32 and
  // the images and label follow from 32. For a root without that style x is 0 and the button
  // starts at -16, which hitTest and the drawing code read as having no button column.
  int x = (row.level + (atRoot ? 1 : 0)) * state.indent;
  parts.button = RECT{x - state.indent, y, x, y + height};
  const SIZE stateSize = imageListIconSize(state.stateImages);
  parts.stateIcon = RECT{x, y, x + stateSize.cx, y + height};
  x += stateSize.cx;
  const SIZE iconSize = imageListIconSize(state.images);
  parts.icon = RECT{x, y, x + iconSize.cx, y + height};
  x += iconSize.cx;
  // The 4 extra pixels leave 2 on either side of the text; paint starts the text 2 pixels in.
  parts.label = RECT{x, y, x + fontTextWidth(tree, node.text) + 4, y + height};
  return parts;
}

// Turns a client point into a row by its height, then tests the parts of that row. item stays 0
// for TVHT_NOWHERE; for the other answers it is the row's item, even when the point is beside the
// label.
UINT hitTest(HWND tree, POINT point, Id& item) {
  item = 0;
  RECT client{};
  GetClientRect(tree, &client);
  if (!contains(client, point)) return TVHT_NOWHERE;
  const auto rows = visibleRows(tree);
  const int index = stateOf(tree).top + static_cast<int>(point.y) / rowHeight(tree);
  if (point.y < 0 || index >= static_cast<int>(rows.size())) return TVHT_NOWHERE;
  const Row& row = rows[static_cast<size_t>(index)];
  const Parts parts = partsOf(tree, row, index);
  item = row.id;
  const Node& node = stateOf(tree).nodes.at(row.id);
  const bool buttons = (styleOf(tree) & TVS_HASBUTTONS) != 0 && parts.button.left >= 0;
  if (contains(parts.label, point)) return TVHT_ONITEMLABEL;
  if (contains(parts.icon, point)) return TVHT_ONITEMICON;
  if (contains(parts.stateIcon, point)) return TVHT_ONITEMSTATEICON;
  if (buttons && hasChildren(node) && contains(parts.button, point)) return TVHT_ONITEMBUTTON;
  // What is left lies right of the label or, failing that, in the indent, which includes the
  // button column of an item without children.
  if (point.x >= parts.label.right) return TVHT_ONITEMRIGHT;
  return TVHT_ONITEMINDENT;
}

void updateScrollBar(HWND tree) {
  updateVerticalBar(tree, static_cast<int>(visibleRows(tree).size()), pageRows(tree),
                    stateOf(tree).top);
}

void setTop(HWND tree, int top) {
  // The last top that still fills the page: 20 rows with 8 to a page give 12. When all rows fit it
  // is 0.
  const int last = std::max(0, static_cast<int>(visibleRows(tree).size()) - pageRows(tree));
  const int clamped = std::clamp(top, 0, last);
  TreeState& state = stateOf(tree);
  if (clamped != state.top) {
    state.top = clamped;
    InvalidateRect(tree, nullptr, TRUE);
  }
  // Runs even when the top did not move, because callers also pass the current top after a change
  // in rows or window size, and the bar's range depends on both.
  updateScrollBar(tree);
}

// The row of an item, or -1 when it is gone or lies under a collapsed ancestor.
int rowIndexOf(HWND tree, Id id) {
  const auto rows = visibleRows(tree);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// Expands the ancestors (silently) and scrolls the item into view.
void ensureVisible(HWND tree, Id id) {
  // The item must exist. Its ancestors are opened first because rowIndexOf does not find an item
  // in a collapsed branch.
  for (Id parent = stateOf(tree).nodes.at(id).parent; parent != 0;
       parent = stateOf(tree).nodes.at(parent).parent) {
    stateOf(tree).nodes.at(parent).state |= TVIS_EXPANDED;
  }
  const int index = rowIndexOf(tree, id);
  const int top = stateOf(tree).top;
  if (index < top) {
    setTop(tree, index);
  } else if (index >= top + pageRows(tree)) {
    // Scrolls just far enough to make the item the last whole row: row 12 with 8 rows to a page
    // gives a top of 5, showing rows 5 to 12.
    setTop(tree, index - pageRows(tree) + 1);
  }
  // Needed besides the one in setTop, as opened ancestors change the rows even when the top stays.
  InvalidateRect(tree, nullptr, TRUE);
}

// Describes an item for a notification. For id 0, or an item that is gone, state and lParam stay
// 0, so callers need no check of their own.
TVITEMW describe(HWND tree, Id id) {
  TVITEMW item{};
  item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  item.hItem = handleOf(id);
  item.stateMask = 0xFFFF;
  const TreeState& state = stateOf(tree);
  auto found = state.nodes.find(id);
  if (id != 0 && found != state.nodes.end()) {
    item.state = found->second.state;
    item.lParam = found->second.data;
  }
  return item;
}

LRESULT notifyTree(HWND tree, UINT code, UINT action, Id oldId, Id newId) {
  NMTREEVIEWW notice{};
  notice.action = action;
  notice.itemOld = describe(tree, oldId);
  notice.itemNew = describe(tree, newId);
  DWORD position = GetMessagePos();
  // GetMessagePos packs two signed 16-bit screen coordinates; the casts keep the sign, since they
  // are negative on a monitor left of or above the primary one.
  notice.ptDrag = POINT{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  ScreenToClient(tree, &notice.ptDrag);
  // The parent gets the address of hdr, the first member, and can cast it back to the whole
  // NMTREEVIEWW. The answer is the handler's, where non-zero refuses a change that can be refused.
  return notifyParent(tree, notice.hdr, code);
}

// Id 0 passes as alive, so select can clear the caret through the same checks.
bool alive(HWND tree, Id id) { return id == 0 || stateOf(tree).nodes.count(id) != 0; }

// Moves the caret with TVN_SELCHANGINGW (refusable) and TVN_SELCHANGEDW.
bool select(HWND tree, Id id, UINT cause) {
  const Id old = stateOf(tree).caret;
  if (old == id) return true;
  if (notifyTree(tree, TVN_SELCHANGINGW, cause, old, id) != 0) return false;
  if (!alive(tree, id)) return false;
  TreeState& state = stateOf(tree);
  // Read again because the TVN_SELCHANGINGW handler may itself have moved the caret or deleted its
  // item. Clearing the bit on the item read before the send could leave two items selected.
  const Id before = state.caret;
  if (before != 0 && state.nodes.count(before) != 0) state.nodes.at(before).state &= ~TVIS_SELECTED;
  state.caret = id;
  if (id != 0) state.nodes.at(id).state |= TVIS_SELECTED;
  InvalidateRect(tree, nullptr, TRUE);
  notifyTree(tree, TVN_SELCHANGEDW, cause, before, id);
  // The scroll comes after the notification, whose handler may have deleted the item;
  // ensureVisible needs it to exist.
  if (alive(tree, id) && id != 0) ensureVisible(tree, id);
  return true;
}

// Sets or clears the flag without notifying. Actions other than TVE_EXPAND and TVE_TOGGLE
// collapse. An item without children can carry the flag too; visibleRows then opens it once
// children arrive.
void setExpanded(HWND tree, Id id, WPARAM action) {
  Node& node = stateOf(tree).nodes.at(id);
  const bool expand =
      action == TVE_EXPAND || (action == TVE_TOGGLE && (node.state & TVIS_EXPANDED) == 0);
  if (expand) {
    node.state |= TVIS_EXPANDED;
  } else {
    node.state &= ~TVIS_EXPANDED;
  }
  // Collapsing shortens the list of rows, so the current top is clamped again. With 8 to a page,
  // going from 20 rows to 10 lowers a top of 12 to 2.
  setTop(tree, stateOf(tree).top);
  InvalidateRect(tree, nullptr, TRUE);
}

// A person's toggle: TVN_ITEMEXPANDINGW (refusable), then TVN_ITEMEXPANDEDW.
void toggleByUser(HWND tree, Id id) {
  const bool expanded = (stateOf(tree).nodes.at(id).state & TVIS_EXPANDED) != 0;
  // The action is fixed before the send and applied as it is. A handler that already expanded the
  // item through TVM_EXPAND therefore finds it still expanded, where a TVE_TOGGLE would undo its
  // work.
  const UINT action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
  if (notifyTree(tree, TVN_ITEMEXPANDINGW, action, 0, id) != 0 || !alive(tree, id)) return;
  setExpanded(tree, id, action);
  notifyTree(tree, TVN_ITEMEXPANDEDW, action, 0, id);
}

// n to n + 1, back to 1 after the last image the state list holds; 0 stays.
void advanceState(HWND tree, Id id) {
  if (id == 0 || !alive(tree, id)) return;
  Node& node = stateOf(tree).nodes.at(id);
  const UINT index = (node.state & TVIS_STATEIMAGEMASK) >> 12;
  if (index == 0) return;
  // The index has four bits, hence the limit of 15. Image 0 is the blank one, so the three check
  // box images give last = 2 and the index goes from 1 to 2 and back to 1.
  const int last = std::min(15, ImageList_GetImageCount(stateOf(tree).stateImages) - 1);
  const UINT next = static_cast<int>(index) >= last ? 1 : index + 1;
  node.state = (node.state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(next);
  InvalidateRect(tree, nullptr, TRUE);
}

// Adds one item and returns its handle, or null when the parent is unknown, in which case no id is
// used up. Sends no notification. Members whose mask bit is missing keep the defaults of Node.
HTREEITEM insert(HWND tree, const TVINSERTSTRUCTW& in) {
  ensureCheckBoxes(tree);
  TreeState& state = stateOf(tree);
  Id parent = 0;
  if (!isRoot(in.hParent)) {
    if (state.nodes.count(idOf(in.hParent)) == 0) return nullptr;
    parent = idOf(in.hParent);
  }
  Node node;
  node.parent = parent;
  const TVITEMW& item = in.item;
  if ((item.mask & TVIF_TEXT) != 0 && item.pszText != nullptr) node.text = item.pszText;
  if ((item.mask & TVIF_IMAGE) != 0) node.image = item.iImage;
  if ((item.mask & TVIF_SELECTEDIMAGE) != 0) node.selectedImage = item.iSelectedImage;
  if ((item.mask & TVIF_PARAM) != 0) node.data = item.lParam;
  if ((item.mask & TVIF_CHILDREN) != 0) node.childrenFlag = item.cChildren;
  if ((item.mask & TVIF_STATE) != 0) node.state = item.state & item.stateMask & ~TVIS_SELECTED;
  // A state image counts as given by its mask, even with index 0, so an application can insert an
  // item without a check box into a check box tree. Otherwise the item starts with image 1, the
  // empty box.
  const bool stateImageGiven =
      (item.mask & TVIF_STATE) != 0 && (item.stateMask & TVIS_STATEIMAGEMASK) != 0;
  if ((styleOf(tree) & TVS_CHECKBOXES) != 0 && !stateImageGiven) {
    node.state |= INDEXTOSTATEIMAGEMASK(1);
  }
  const Id id = state.next++;
  std::vector<Id>& siblings = siblingsOf(state, parent);
  auto at = siblings.end();
  if (in.hInsertAfter == TVI_FIRST) {
    at = siblings.begin();
  } else if (in.hInsertAfter == TVI_SORT) {
    // Finds the first sibling whose text sorts after the new one, so an equal text goes behind
    // those present. This relies on the siblings being in order already: b inserted into a, c
    // lands between them.
    at = std::find_if(siblings.begin(), siblings.end(), [&](Id other) {
      return shim::compareIgnoringCase(state.nodes.at(other).text, node.text) > 0;
    });
  } else if (in.hInsertAfter != TVI_LAST && in.hInsertAfter != nullptr) {
    // An item that is not among these siblings leaves the position at the end, as TVI_LAST and
    // null do.
    auto after = std::find(siblings.begin(), siblings.end(), idOf(in.hInsertAfter));
    if (after != siblings.end()) at = after + 1;
  }
  // The sibling list may live inside a node of the same map; adding the new node afterwards does
  // not move it.
  siblings.insert(at, id);
  state.nodes.emplace(id, std::move(node));
  InvalidateRect(tree, nullptr, TRUE);
  updateScrollBar(tree);
  return handleOf(id);
}

// Deletes an item and its children, children first, each after its
// TVN_DELETEITEMW.
void remove(HWND tree, Id id) {
  if (!alive(tree, id)) return;
  // Both tests run again on every pass because a TVN_DELETEITEMW handler may delete items itself,
  // this one or further children included.
  while (alive(tree, id) && !stateOf(tree).nodes.at(id).children.empty()) {
    remove(tree, stateOf(tree).nodes.at(id).children.back());
  }
  if (!alive(tree, id)) return;
  // Sent while the item still exists, so the handler gets its lParam in itemOld and can free what
  // it refers to.
  notifyTree(tree, TVN_DELETEITEMW, 0, id, 0);
  TreeState& state = stateOf(tree);
  auto found = state.nodes.find(id);
  if (found == state.nodes.end()) return;
  std::vector<Id>& siblings = siblingsOf(state, found->second.parent);
  // The id leaves its parent's list before the node is erased, because the parent is read from
  // that node and visibleRows throws on a listed id without a node.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
  state.nodes.erase(id);
  if (state.caret == id) state.caret = 0;  // no notification: no item to report
}

// A null handle means the whole tree here, as TVI_ROOT does. Returns FALSE for an unknown item.
BOOL deleteItem(HWND tree, HTREEITEM item) {
  if (isRoot(item)) {
    while (!stateOf(tree).roots.empty()) remove(tree, stateOf(tree).roots.back());
    stateOf(tree).top = 0;
  } else {
    if (find(tree, item) == nullptr) return FALSE;
    remove(tree, idOf(item));
  }
  // Clamps the top to the rows left and brings the scroll bar up to date, which remove does not
  // do.
  setTop(tree, stateOf(tree).top);
  InvalidateRect(tree, nullptr, TRUE);
  return TRUE;
}

// Answers TVM_GETNEXTITEM. The root, caret and first visible codes ignore the item given; the rest
// need an existing one, except that TVGN_CHILD with a null handle or TVI_ROOT gives the first
// root.
HTREEITEM nextItem(HWND tree, WPARAM code, HTREEITEM item) {
  TreeState& state = stateOf(tree);
  if (code == TVGN_ROOT) return state.roots.empty() ? nullptr : handleOf(state.roots.front());
  if (code == TVGN_CARET) return handleOf(state.caret);
  if (code == TVGN_FIRSTVISIBLE) {
    const auto rows = visibleRows(tree);
    return state.top < static_cast<int>(rows.size())
               ? handleOf(rows[static_cast<size_t>(state.top)].id)
               : nullptr;
  }
  if (code == TVGN_CHILD && isRoot(item)) {
    return state.roots.empty() ? nullptr : handleOf(state.roots.front());
  }
  const Node* node = find(tree, item);
  if (node == nullptr) return nullptr;
  const Id id = idOf(item);
  switch (code) {
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
      const std::vector<Id>& siblings = siblingsOf(state, node->parent);
      auto at = std::find(siblings.begin(), siblings.end(), id);
      if (code == TVGN_NEXT) return at + 1 < siblings.end() ? handleOf(*(at + 1)) : nullptr;
      return at != siblings.begin() ? handleOf(*(at - 1)) : nullptr;
    }
    case TVGN_PARENT:
      // A root has parent 0, which becomes a null handle.
      return handleOf(node->parent);
    case TVGN_CHILD:
      return node->children.empty() ? nullptr : handleOf(node->children.front());
    // Next in the order of visibleRows, even below the window's edge. An item in a collapsed
    // branch has index -1 and gets null.
    case TVGN_NEXTVISIBLE: {
      const auto rows = visibleRows(tree);
      const int index = rowIndexOf(tree, id);
      return index >= 0 && index + 1 < static_cast<int>(rows.size())
                 ? handleOf(rows[static_cast<size_t>(index) + 1].id)
                 : nullptr;
    }
    default:
      return nullptr;
  }
}

// Fills just the members the mask asks for and leaves the others as the caller had them.
BOOL getItem(HWND tree, TVITEMW& out) {
  const Node* node = find(tree, out.hItem);
  if (node == nullptr) return FALSE;
  if ((out.mask & TVIF_TEXT) != 0 && out.pszText != nullptr && out.cchTextMax > 0) {
    // One unit is kept for the terminator: with cchTextMax 5 the text folder comes back as fold.
    const size_t length = std::min(node->text.size(), static_cast<size_t>(out.cchTextMax - 1));
    std::copy_n(node->text.data(), length, out.pszText);
    out.pszText[length] = 0;
  }
  if ((out.mask & TVIF_IMAGE) != 0) out.iImage = node->image;
  if ((out.mask & TVIF_SELECTEDIMAGE) != 0) out.iSelectedImage = node->selectedImage;
  if ((out.mask & TVIF_PARAM) != 0) out.lParam = node->data;
  if ((out.mask & TVIF_STATE) != 0) out.state = node->state & out.stateMask;
  // Reports the same answer that decides on the button, so a positive childrenFlag counts without
  // real children.
  if ((out.mask & TVIF_CHILDREN) != 0) out.cChildren = hasChildren(*node) ? 1 : 0;
  return TRUE;
}

BOOL setItem(HWND tree, const TVITEMW& in) {
  Node* node = find(tree, in.hItem);
  if (node == nullptr) return FALSE;
  if ((in.mask & TVIF_TEXT) != 0) node->text = in.pszText != nullptr ? in.pszText : u"";
  if ((in.mask & TVIF_IMAGE) != 0) node->image = in.iImage;
  if ((in.mask & TVIF_SELECTEDIMAGE) != 0) node->selectedImage = in.iSelectedImage;
  if ((in.mask & TVIF_PARAM) != 0) node->data = in.lParam;
  if ((in.mask & TVIF_CHILDREN) != 0) node->childrenFlag = in.cChildren;
  if ((in.mask & TVIF_STATE) != 0) {
    const UINT mask = in.stateMask & ~TVIS_SELECTED;  // the caret moves only by selection
    // Replaces the bits under the mask and keeps the others: state 0x1020 with mask 0xF000 and new
    // bits 0x2000 becomes 0x2020, so the item stays expanded.
    node->state = (node->state & ~mask) | (in.state & mask);
  }
  InvalidateRect(tree, nullptr, TRUE);
  return TRUE;
}

void sortChildren(HWND tree, Id parent, bool recursive) {
  TreeState& state = stateOf(tree);
  std::vector<Id>& siblings = siblingsOf(state, parent);
  // Stable, so items whose texts differ only in case keep their order.
  std::stable_sort(siblings.begin(), siblings.end(), [&](Id a, Id b) {
    return shim::compareIgnoringCase(state.nodes.at(a).text, state.nodes.at(b).text) < 0;
  });
  if (recursive) {
    // Sorting deeper levels reorders lists but adds and erases no node, so the siblings reference
    // stays good during the loop.
    for (Id child : siblings) sortChildren(tree, child, true);
  }
}

bool hasNextSibling(const TreeState& state, Id id) {
  const Node& node = state.nodes.at(id);
  const std::vector<Id>& siblings =
      node.parent == 0 ? state.roots : state.nodes.at(node.parent).children;
  // Comparing with the last id is enough, since the item is in this list.
  return !siblings.empty() && siblings.back() != id;
}

// Draws the connecting lines of one row; those of neighbouring rows meet because the vertical
// strokes run to the row's edges.
void drawLines(HWND tree, HDC dc, const Row& row, const Parts& parts) {
  const TreeState& state = stateOf(tree);
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ old = SelectObject(dc, pen);
  const int middle = (parts.row.top + parts.row.bottom) / 2;
  const int x = (parts.button.left + parts.button.right) / 2;
  if (parts.button.left >= 0) {
    MoveToEx(dc, x, middle, nullptr);
    LineTo(dc, parts.button.right, middle);
    // Just the first root has nothing above it; a child always connects up to its parent.
    const bool above = row.level > 0 || state.roots.front() != row.id;
    MoveToEx(dc, x, above ? parts.row.top : middle, nullptr);
    // LineTo leaves out its end point, so middle + 1 makes the line of a last sibling reach the
    // middle.
    LineTo(dc, x, hasNextSibling(state, row.id) ? parts.row.bottom : middle + 1);
  }
  // The lines of the ancestors that have siblings below.
  int column = parts.button.left - state.indent;
  // Moves one indent left for each ancestor. At level 2 with an indent of 16 and TVS_LINESATROOT
  // the button starts at 32, so the parent's line is at x = 24 and the grandparent's at 8, the
  // middles of their own button columns.
  for (Id ancestor = state.nodes.at(row.id).parent; ancestor != 0 && column >= 0;
       ancestor = state.nodes.at(ancestor).parent, column -= state.indent) {
    if (!hasNextSibling(state, ancestor)) continue;
    MoveToEx(dc, column + state.indent / 2, parts.row.top, nullptr);
    LineTo(dc, column + state.indent / 2, parts.row.bottom);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void drawButton(HDC dc, const Parts& parts, bool expanded) {
  const int cx = (parts.button.left + parts.button.right) / 2;
  const int cy = (parts.row.top + parts.row.bottom) / 2;
  // 9 pixels at the default indent, within the row; odd, so that the sign
  // sits in its middle.
  const int indent = static_cast<int>(parts.button.right - parts.button.left);
  // The lower bound of 5 also keeps the limits of std::clamp in order when a row is very low.
  const int largest = std::max(5, static_cast<int>(parts.row.bottom - parts.row.top) - 2);
  // An indent of 16 gives 9. An indent of 22 gives 12, which the | 1 makes 13, and 32 gives 18,
  // which a 17 pixel row cuts to 15.
  const int side = std::clamp(indent * 9 / kDefaultIndent, 5, largest) | 1;
  const RECT box{cx - side / 2, cy - side / 2, cx + side / 2 + 1, cy + side / 2 + 1};
  FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  drawFrame(dc, box, GetSysColorBrush(COLOR_GRAYTEXT));
  const RECT minus{box.left + 2, cy, box.right - 2, cy + 1};
  FillRect(dc, &minus, GetSysColorBrush(COLOR_WINDOWTEXT));
  // The upright bar turns the minus into a plus, the sign of a collapsed item.
  if (!expanded) {
    const RECT bar{cx, box.top + 2, cx + 1, box.bottom - 2};
    FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
}

void paint(HWND tree) {
  // Called here as well as at creation, since TVS_CHECKBOXES may be set on an existing window.
  ensureCheckBoxes(tree);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(tree, &ps);
  RECT client{};
  GetClientRect(tree, &client);
  // WM_ERASEBKGND normally fills the background during BeginPaint; fErase is still set when the
  // message was answered with 0.
  if (ps.fErase) FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  HFONT font = controlFont(tree);
  HGDIOBJ oldFont = SelectObject(dc, font);
  NMTVCUSTOMDRAW whole{};
  whole.nmcd.hdc = dc;
  whole.nmcd.rc = client;
  whole.nmcd.dwDrawStage = CDDS_PREPAINT;
  // The answer decides whether the items are announced one by one and whether a CDDS_POSTPAINT
  // follows.
  const LRESULT answer = notifyParent(tree, whole.nmcd.hdr, NM_CUSTOMDRAW);
  const bool perItem = (answer & CDRF_NOTIFYITEMDRAW) != 0;
  const auto rows = visibleRows(tree);
  const int first = stateOf(tree).top;
  // One row more than a page, for the row cut off at the bottom edge.
  const int last = std::min(static_cast<int>(rows.size()), first + pageRows(tree) + 1);
  const DWORD style = styleOf(tree);
  for (int i = first; i < last; ++i) {
    const Row row = rows[static_cast<size_t>(i)];
    if (!alive(tree, row.id)) break;  // a handler deleted items meanwhile
    const Parts parts = partsOf(tree, row, i);
    const TreeState& state = stateOf(tree);
    // A copy, because the handler called below may change or delete the item while it is being
    // drawn.
    const Node node = state.nodes.at(row.id);
    // The selection is shown while the tree has the focus, or at any time with TVS_SHOWSELALWAYS.
    const bool selected =
        (node.state & TVIS_SELECTED) != 0 && (state.focused || (style & TVS_SHOWSELALWAYS) != 0);
    NMTVCUSTOMDRAW draw{};
    draw.nmcd.hdc = dc;
    draw.nmcd.rc = parts.row;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row.id);
    draw.nmcd.lItemlParam = node.data;
    if (selected) draw.nmcd.uItemState |= CDIS_SELECTED;
    if (state.caret == row.id && state.focused) draw.nmcd.uItemState |= CDIS_FOCUS;
    if (!IsWindowEnabled(tree)) draw.nmcd.uItemState |= CDIS_DISABLED;
    draw.clrText = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    draw.clrTextBk = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    draw.iLevel = row.level;
    SelectObject(dc, font);
    LRESULT itemAnswer = CDRF_DODEFAULT;
    if (perItem) {
      itemAnswer = notifyParent(tree, draw.nmcd.hdr, NM_CUSTOMDRAW);
      // A handler that chose its own font answers CDRF_NEWFONT. Without it the control's font is
      // put back, in case the handler left another one selected.
      if ((itemAnswer & CDRF_NEWFONT) == 0) SelectObject(dc, font);
      if (!alive(tree, row.id)) break;
    }
    if ((itemAnswer & CDRF_SKIPDEFAULT) == 0) {
      if ((style & TVS_HASLINES) != 0) drawLines(tree, dc, row, parts);
      if ((style & TVS_HASBUTTONS) != 0 && hasChildren(node) && parts.button.left >= 0) {
        drawButton(dc, parts, (node.state & TVIS_EXPANDED) != 0);
      }
      // Fetched after the item notification, so an image list the handler has just set is the one
      // drawn.
      const TreeState& now = stateOf(tree);
      const UINT stateImage = (node.state & TVIS_STATEIMAGEMASK) >> 12;
      const SIZE stateSize = imageListIconSize(now.stateImages);
      if (stateImage > 0 && stateSize.cx > 0) {
        ImageList_Draw(now.stateImages, static_cast<int>(stateImage), dc, parts.stateIcon.left,
                       parts.row.top + (parts.row.bottom - parts.row.top - stateSize.cy) / 2,
                       ILD_TRANSPARENT);
      }
      const SIZE iconSize = imageListIconSize(now.images);
      if (iconSize.cx > 0) {
        ImageList_Draw(now.images, selected ? node.selectedImage : node.image, dc, parts.icon.left,
                       parts.row.top + (parts.row.bottom - parts.row.top - iconSize.cy) / 2,
                       ILD_TRANSPARENT);
      }
      // The handler may have changed both colours in draw; CLR_NONE leaves what is already behind
      // the label.
      if (draw.clrTextBk != CLR_NONE) {
        HBRUSH back = CreateSolidBrush(draw.clrTextBk);
        FillRect(dc, &parts.label, back);
        DeleteObject(back);
      }
      SetTextColor(dc, draw.clrText);
      SetBkMode(dc, TRANSPARENT);
      RECT text = parts.label;
      text.left += 2;
      DrawTextW(dc, node.text.c_str(), static_cast<int>(node.text.size()), &text,
                DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if ((draw.nmcd.uItemState & CDIS_FOCUS) != 0) DrawFocusRect(dc, &parts.label);
    }
    if ((itemAnswer & CDRF_NOTIFYPOSTPAINT) != 0) {
      draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
      notifyParent(tree, draw.nmcd.hdr, NM_CUSTOMDRAW);
    }
  }
  if ((answer & CDRF_NOTIFYPOSTPAINT) != 0) {
    whole.nmcd.dwDrawStage = CDDS_POSTPAINT;
    notifyParent(tree, whole.nmcd.hdr, NM_CUSTOMDRAW);
  }
  // Leaving the loop early also comes here, so the old font is restored and EndPaint matches
  // BeginPaint.
  SelectObject(dc, oldFont);
  EndPaint(tree, &ps);
}

// Toggles or selects as soon as the button goes down. A state icon does nothing here, as release
// advances it.
void press(HWND tree, LPARAM lParam, bool second) {
  SetFocus(tree);
  Id id = 0;
  const UINT flags = hitTest(tree, pointOf(lParam), id);
  TreeState& state = stateOf(tree);
  // Stored before the notifications below, whose handlers may run other messages for this tree;
  // release reads the item and the double click mark.
  state.pressFlags = flags;
  state.pressItem = id;
  state.doubleTap = second;
  if (flags == TVHT_ONITEMBUTTON) {
    toggleByUser(tree, id);
  } else if (flags == TVHT_ONITEMLABEL || flags == TVHT_ONITEMICON) {
    select(tree, id, TVC_BYMOUSE);
  }
}

void release(HWND tree, LPARAM lParam) {
  NMHDR click{};
  // NM_CLICK goes out before the hit test, so the test sees the tree as the handler left it.
  const LRESULT answer = notifyParent(tree, click, NM_CLICK);
  Id id = 0;
  const UINT flags = hitTest(tree, pointOf(lParam), id);
  if (answer == 0 && flags == TVHT_ONITEMSTATEICON && (styleOf(tree) & TVS_CHECKBOXES) != 0) {
    advanceState(tree, id);
  }
  TreeState& state = stateOf(tree);
  if (!state.doubleTap) return;
  // Cleared before NM_DBLCLK is sent, so a release handled during that send does not report the
  // double click again.
  state.doubleTap = false;
  const Id pressed = state.pressItem;
  NMHDR dbl{};
  // Uses the item that was pressed, not the one under the release. A non-zero answer stops the
  // toggle, as does the item's deletion by the handler.
  if (notifyParent(tree, dbl, NM_DBLCLK) == 0 && pressed != 0 && alive(tree, pressed) &&
      hasChildren(stateOf(tree).nodes.at(pressed))) {
    toggleByUser(tree, pressed);
  }
}

void keyDown(HWND tree, WPARAM key) {
  NMTVKEYDOWN notice{};
  notice.wVKey = static_cast<WORD>(key);
  notifyParent(tree, notice.hdr, TVN_KEYDOWN);
  // Read after TVN_KEYDOWN, whose handler may move the caret.
  const Id caret = stateOf(tree).caret;
  if (key == VK_SPACE) {
    if ((styleOf(tree) & TVS_CHECKBOXES) != 0) advanceState(tree, caret);
    return;
  }
  const auto rows = visibleRows(tree);
  if (rows.empty()) return;
  // With no caret, or one hidden in a collapsed branch, the index is -1, and both Up and Down go
  // to the first row.
  const int index = caret != 0 ? rowIndexOf(tree, caret) : -1;
  switch (key) {
    case VK_UP:
      select(tree, rows[static_cast<size_t>(std::max(0, index - 1))].id, TVC_BYKEYBOARD);
      break;
    case VK_DOWN:
      select(tree,
             rows[static_cast<size_t>(std::min(static_cast<int>(rows.size()) - 1, index + 1))].id,
             TVC_BYKEYBOARD);
      break;
    case VK_LEFT:
    case VK_RIGHT: {
      if (caret == 0) break;
      const bool expanded = (stateOf(tree).nodes.at(caret).state & TVIS_EXPANDED) != 0;
      // Left acts on an expanded item and Right on a collapsed one; the other two pairings do
      // nothing.
      if (hasChildren(stateOf(tree).nodes.at(caret)) && expanded == (key == VK_LEFT)) {
        toggleByUser(tree, caret);
      }
      break;
    }
    default:
      break;
  }
}

void scroll(HWND tree, WORD request, int thumb) {
  const int top = stateOf(tree).top;
  switch (request) {
    case SB_LINEUP:
      setTop(tree, top - 1);
      break;
    case SB_LINEDOWN:
      setTop(tree, top + 1);
      break;
    case SB_PAGEUP:
      setTop(tree, top - pageRows(tree));
      break;
    case SB_PAGEDOWN:
      setTop(tree, top + pageRows(tree));
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      setTop(tree, thumb);
      break;
    default:
      break;
  }
}

// Drops the tree's state. It searches the table directly because stateOf would take the held mutex
// again and would add an entry for a window without one.
void destroy(HWND tree) {
  HIMAGELIST own = nullptr;
  {
    std::lock_guard lock(tableMutex);
    auto found = table().find(tree);
    if (found == table().end()) return;
    own = found->second.ownStateImages;
    table().erase(found);
  }
  // Outside the lock, so that no image list work runs while other trees wait for the table.
  if (own != nullptr) ImageList_Destroy(own);  // lists given to the tree stay the caller's
}

LRESULT treeProcedure(HWND tree, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {  // the background; a subclass may erase it its own way
    RECT client{};
    GetClientRect(tree, &client);
    FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_WINDOW));
    // Non-zero reports the background as erased, so BeginPaint clears fErase and paint does not
    // fill it a second time.
    return 1;
  }
  if (const Handled common = handleCommon(tree, message, wParam, lParam); common.handled) {
    return common.answer;
  }
  switch (message) {
    case WM_CREATE:
      ensureCheckBoxes(tree);
      return 0;
    case WM_PAINT:
      paint(tree);
      return 0;
    case WM_SIZE:
      // A taller window shows more rows, which lowers the last allowed top.
      setTop(tree, stateOf(tree).top);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      stateOf(tree).focused = message == WM_SETFOCUS;
      // The selection colours and the focus rectangle depend on the focus.
      InvalidateRect(tree, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      // Keeps a dialog from taking the arrow keys and characters for its own navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      press(tree, lParam, message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_LBUTTONUP:
      release(tree, lParam);
      return 0;
    case WM_KEYDOWN:
      keyDown(tree, wParam);
      return 0;
    case WM_CHAR:
      return 0;  // space acted at the key-down
    case WM_VSCROLL:
      scroll(tree, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return 0;
    case WM_MOUSEWHEEL:
      // The delta is signed and positive away from the user: 120 moves the top up by 3 rows, -120
      // down by 3. The division truncates, so 60 gives 1 row.
      setTop(tree, stateOf(tree).top - static_cast<short>(HIWORD(wParam)) * kWheelRows / 120);
      return 0;
    case TVM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
      return in != nullptr ? reinterpret_cast<LRESULT>(insert(tree, *in)) : 0;
    }
    case TVM_DELETEITEM:
      return deleteItem(tree, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND: {
      auto item = reinterpret_cast<HTREEITEM>(lParam);
      if (find(tree, item) == nullptr) return FALSE;
      // The mask keeps the collapse, expand and toggle codes; higher flag bits of the request have
      // no effect.
      setExpanded(tree, idOf(item), wParam & 0x3);
      return TRUE;
    }
    case TVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (rect == nullptr) return FALSE;
      HTREEITEM item = nullptr;
      // On entry the start of the RECT holds the item handle, so it is copied out before the
      // rectangle is written over it. An item in a collapsed branch has no row and answers FALSE.
      std::memcpy(&item, rect, sizeof item);
      if (find(tree, item) == nullptr) return FALSE;
      const int index = rowIndexOf(tree, idOf(item));
      if (index < 0) return FALSE;
      const Parts parts = partsOf(tree, visibleRows(tree)[static_cast<size_t>(index)], index);
      *rect = wParam != 0 ? parts.label : parts.row;
      return TRUE;
    }
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(stateOf(tree).nodes.size());
    case TVM_GETINDENT:
      return stateOf(tree).indent;
    case TVM_SETINDENT:
      // At least 1, so that every level keeps a column of its own.
      stateOf(tree).indent = std::max(1, static_cast<int>(wParam));
      updateScrollBar(tree);
      InvalidateRect(tree, nullptr, TRUE);
      return 0;
    case TVM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE    ? stateOf(tree).stateImages
                                       : wParam == TVSIL_NORMAL ? stateOf(tree).images
                                                                : nullptr);
    case TVM_SETIMAGELIST: {
      TreeState& state = stateOf(tree);
      HIMAGELIST* slotList = wParam == TVSIL_STATE    ? &state.stateImages
                             : wParam == TVSIL_NORMAL ? &state.images
                                                      : nullptr;
      if (slotList == nullptr) return 0;
      const HIMAGELIST old = *slotList;
      *slotList = reinterpret_cast<HIMAGELIST>(lParam);
      InvalidateRect(tree, nullptr, TRUE);
      // The replaced list goes back to the sender undeleted; the tree destroys just the one it
      // made.
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM:
      return reinterpret_cast<LRESULT>(nextItem(tree, wParam, reinterpret_cast<HTREEITEM>(lParam)));
    case TVM_SELECTITEM: {
      auto item = reinterpret_cast<HTREEITEM>(lParam);
      if (item != nullptr && find(tree, item) == nullptr) return FALSE;
      if (wParam == TVGN_FIRSTVISIBLE) {
        if (item == nullptr) return FALSE;
        ensureVisible(tree, idOf(item));
        // ensureVisible has opened the ancestors, so a row exists. setTop clamps it, so an item
        // near the end may stay below the first row.
        setTop(tree, rowIndexOf(tree, idOf(item)));
        return TRUE;
      }
      if (wParam != TVGN_CARET) return FALSE;
      // A null item passes the check above and clears the selection.
      return select(tree, idOf(item), TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
      if (info == nullptr) return 0;
      Id id = 0;
      info->flags = hitTest(tree, info->pt, id);
      info->hItem = handleOf(id);
      return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_SORTCHILDREN: {
      auto item = reinterpret_cast<HTREEITEM>(lParam);
      if (!isRoot(item) && find(tree, item) == nullptr) return FALSE;
      sortChildren(tree, isRoot(item) ? 0 : idOf(item), wParam != 0);
      InvalidateRect(tree, nullptr, TRUE);
      return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
      auto item = reinterpret_cast<HTREEITEM>(lParam);
      if (find(tree, item) == nullptr) return FALSE;
      ensureVisible(tree, idOf(item));
      return TRUE;
    }
    case TVM_GETITEMSTATE: {
      const Node* node = find(tree, reinterpret_cast<HTREEITEM>(wParam));
      // Bits outside the mask in lParam read as 0, and so does an unknown item.
      return node != nullptr ? node->state & static_cast<UINT>(lParam) : 0;
    }
    case TVM_GETITEMW: {
      auto* out = reinterpret_cast<TVITEMW*>(lParam);
      return out != nullptr ? getItem(tree, *out) : FALSE;
    }
    case TVM_SETITEMW: {
      const auto* in = reinterpret_cast<const TVITEMW*>(lParam);
      return in != nullptr ? setItem(tree, *in) : FALSE;
    }
    case WM_NCDESTROY:
      // The last message a window gets, so the state is dropped here; an earlier drop would let a
      // later message create it afresh through stateOf.
      destroy(tree);
      return DefWindowProcW(tree, message, wParam, lParam);
    default:
      return DefWindowProcW(tree, message, wParam, lParam);
  }
}

}  // namespace

// CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK; without it the second press would arrive
// as another WM_LBUTTONDOWN and NM_DBLCLK would not be sent.
void registerTreeView() { registerControlClass(WC_TREEVIEWW, treeProcedure, CS_DBLCLKS, 1); }

}  // namespace shim::controls

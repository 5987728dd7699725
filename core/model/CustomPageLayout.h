// Custom pages: wizard pages that the install data defines and scripts drive.
// A page carries a layout, a small tree of components: linear layouts that
// stack their children vertically or horizontally, text views and edit boxes.
//
// Components live on the heap and are held by shared pointers; a container
// owns its children and each child keeps a raw pointer to its container,
// which never keeps the container alive. A component belongs to at most one
// container: removing it clears its parent pointer, and a destroyed container
// clears the parent pointer of the children that still name it.
//
// The children operations of a text view or an edit box throw a plain
// std::exception: callers test kind or childCount first.
//
// In the install-data document the layout sits inside its "CustomPage":
//
//   <CustomPage Name="Account" ...>
//    <LinearLayout Id="" MarginTop="0" MarginLeft="0" MarginBottom="0"
//                  MarginRight="0" IsVertical="yes">
//     <Components>
//      <TextView Id="label" ... Text="User name"/>
//      <EditBox Id="name" ... Text="" Variable="USER_NAME" IsAPath="no"/>
//
// Margins are written as signed decimals; they are read as 64-bit numbers of
// which the low 32 bits are kept, so files holding a negative margin in its
// unsigned form (4294967291 for -5) read back the same.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

class LayoutContainer;
class LinearLayout;

// LayoutComponent::kind.
enum LayoutComponentKind : std::int32_t {
  LayoutKindLinearLayout = 0,
  LayoutKindTextView = 1,
  LayoutKindEditBox = 2,
};

// Bits of CustomPage::supportedModes: the wizard modes showing the page.
enum CustomPageMode : std::int32_t {
  CustomPageModeInstall = 1,
  CustomPageModeUninstall = 2,
  CustomPageModeUpdate = 4,
  CustomPageModeChange = 8,
  CustomPageModeNewVersion = 16,
  CustomPageModeRepair = 32,
};

class LayoutComponent {
 public:
  LayoutComponent(const LayoutComponent&) = delete;
  LayoutComponent& operator=(const LayoutComponent&) = delete;
  virtual ~LayoutComponent() = default;

  // A new component with the same fields and no container; a container
  // copies its children only when deep is set.
  virtual std::shared_ptr<LayoutComponent> clone(bool deep) const = 0;
  virtual LayoutComponentKind kind() const = 0;

  // Children operations; on a text view or an edit box they throw
  // std::exception (childCount answers 0).
  virtual unsigned childCount() const;
  virtual std::shared_ptr<LayoutComponent> child(unsigned index) const;
  virtual bool addChild(const std::shared_ptr<LayoutComponent>& component);
  virtual bool removeChild(const std::shared_ptr<LayoutComponent>& component);
  virtual std::shared_ptr<LayoutComponent> findById(const zelutils::CowString& id) const;
  virtual void clearChildren();

  // The container holding this component; null for the page's layout, a
  // component never added or removed again, and one whose container was
  // destroyed.
  LayoutContainer* parent() const { return parent_; }

  // Unique among the siblings without regard to case.
  const zelutils::CowString& id() const { return id_; }
  void setId(const zelutils::CowString& id) { id_ = id; }

  // In layout units.
  std::int32_t marginTop() const { return marginTop_; }
  void setMarginTop(std::int32_t margin) { marginTop_ = margin; }
  std::int32_t marginLeft() const { return marginLeft_; }
  void setMarginLeft(std::int32_t margin) { marginLeft_ = margin; }
  std::int32_t marginBottom() const { return marginBottom_; }
  void setMarginBottom(std::int32_t margin) { marginBottom_ = margin; }
  std::int32_t marginRight() const { return marginRight_; }
  void setMarginRight(std::int32_t margin) { marginRight_ = margin; }

 protected:
  LayoutComponent() = default;
  // The Id and the four margins.
  void copyComponentFields(const LayoutComponent& other);

 private:
  friend class LayoutContainer;

  LayoutContainer* parent_ = nullptr;
  zelutils::CowString id_;
  std::int32_t marginTop_ = 0;
  std::int32_t marginLeft_ = 0;
  std::int32_t marginBottom_ = 0;
  std::int32_t marginRight_ = 0;
};

class TextView final : public LayoutComponent {
 public:
  TextView() = default;

  std::shared_ptr<LayoutComponent> clone(bool deep) const override;
  LayoutComponentKind kind() const override { return LayoutKindTextView; }

  const zelutils::CowString& text() const { return text_; }
  void setText(const zelutils::CowString& text) { text_ = text; }

 private:
  zelutils::CowString text_;
};

class EditBox final : public LayoutComponent {
 public:
  EditBox() = default;

  std::shared_ptr<LayoutComponent> clone(bool deep) const override;
  LayoutComponentKind kind() const override { return LayoutKindEditBox; }

  // The initial text.
  const zelutils::CowString& text() const { return text_; }
  void setText(const zelutils::CowString& text) { text_ = text; }
  // The installer variable that receives the entry.
  const zelutils::CowString& variable() const { return variable_; }
  void setVariable(const zelutils::CowString& name) { variable_ = name; }
  // The entry is a path.
  bool isAPath() const { return isAPath_; }
  void setIsAPath(bool isAPath) { isAPath_ = isAPath; }

 private:
  zelutils::CowString text_;
  zelutils::CowString variable_;
  bool isAPath_ = false;
};

class LayoutContainer : public LayoutComponent {
 public:
  ~LayoutContainer() override;

  LayoutComponentKind kind() const override { return LayoutKindLinearLayout; }

  unsigned childCount() const override { return static_cast<unsigned>(children_.size()); }
  // Throws std::exception for an index at or beyond childCount.
  std::shared_ptr<LayoutComponent> child(unsigned index) const override;
  // Appends the component and makes this container its parent. Refused
  // (false, nothing added) for a null component, an empty Id, an Id equal
  // without regard to case to a child's, a component that already has a
  // container, and this container itself or one holding it.
  bool addChild(const std::shared_ptr<LayoutComponent>& component) override;
  // Removes the child that is this very object and clears its parent
  // pointer; false when it is not a child.
  bool removeChild(const std::shared_ptr<LayoutComponent>& component) override;
  // The first direct child whose Id equals id without regard to case; null
  // when there is none. Grandchildren are not searched.
  std::shared_ptr<LayoutComponent> findById(const zelutils::CowString& id) const override;
  void clearChildren() override;

 protected:
  LayoutContainer() = default;
  // Adds a deep clone of every child of other, in order.
  void cloneChildrenFrom(const LayoutContainer& other);

 private:
  void detach(LayoutComponent& component);

  std::vector<std::shared_ptr<LayoutComponent>> children_;
};

class LinearLayout final : public LayoutContainer {
 public:
  LinearLayout() = default;

  // The Id, margins and orientation; with deep, a deep clone of every child.
  std::shared_ptr<LayoutComponent> clone(bool deep) const override;

  // Children stacked vertically (the default) or side by side.
  bool isVertical() const { return isVertical_; }
  void setIsVertical(bool vertical) { isVertical_ = vertical; }

 private:
  bool isVertical_ = true;
};

// A wizard page defined by the install data.
class CustomPage : public std::enable_shared_from_this<CustomPage> {
 public:
  CustomPage() = default;
  CustomPage(const CustomPage&) = delete;
  CustomPage& operator=(const CustomPage&) = delete;
  virtual ~CustomPage() = default;

  // The name that the page sequence and the page lookup use.
  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  const zelutils::CowString& title() const { return title_; }
  void setTitle(const zelutils::CowString& title) { title_ = title; }
  // CustomPageMode bits; every mode in a new page.
  std::int32_t supportedModes() const { return supportedModes_; }
  void setSupportedModes(std::int32_t modes) { supportedModes_ = modes; }
  // A platform mask; -1 (every platform) in a new page.
  std::int32_t targetPlatMask() const { return targetPlatMask_; }
  void setTargetPlatMask(std::int32_t mask) { targetPlatMask_ = mask; }

  // The outermost layout; null when the page has none.
  const std::shared_ptr<LinearLayout>& layout() const { return layout_; }
  void setLayout(const std::shared_ptr<LinearLayout>& layout) { layout_ = layout; }

  // Lua scripts run when the page is shown and when Next or Back is pressed.
  const zelutils::CowString& onActivationScript() const { return onActivationScript_; }
  void setOnActivationScript(const zelutils::CowString& script) { onActivationScript_ = script; }
  const zelutils::CowString& onNextScript() const { return onNextScript_; }
  void setOnNextScript(const zelutils::CowString& script) { onNextScript_ = script; }
  const zelutils::CowString& onBackScript() const { return onBackScript_; }
  void setOnBackScript(const zelutils::CowString& script) { onBackScript_ = script; }

 private:
  zelutils::CowString name_;
  zelutils::CowString title_;
  std::int32_t supportedModes_ = 255;
  std::int32_t targetPlatMask_ = -1;
  std::shared_ptr<LinearLayout> layout_;
  zelutils::CowString onActivationScript_;
  zelutils::CowString onNextScript_;
  zelutils::CowString onBackScript_;
};

// Builds a page's layout while the install-data document is read: the
// document's reader handles "CustomPage" itself (setCurrentPage) and hands
// every element it does not know to startElement and endElement. Elements
// other than "LinearLayout", "TextView" and "EditBox" ("Components" among
// them) are accepted without effect.
//
// The outermost "LinearLayout" becomes the current page's layout at its end,
// replacing an earlier one, whatever its Id; every nested component is added
// to its layout with addChild, so it needs a non-empty Id unique among its
// siblings. A refused element fails the document.
class CustomPageLayoutReader {
 public:
  const std::shared_ptr<CustomPage>& currentPage() const { return currentPage_; }
  void setCurrentPage(const std::shared_ptr<CustomPage>& page) { currentPage_ = page; }

  // "LinearLayout" is refused without a current page; "TextView" and
  // "EditBox" outside a layout, with a refused Id, and an "EditBox" without
  // "Variable".
  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes);
  // The end of a "LinearLayout" is refused without a current page or an open
  // layout, and for a nested layout that its parent refuses.
  bool endElement(const zelutils::XmlRange& name);

 private:
  std::shared_ptr<CustomPage> currentPage_;
  std::vector<std::shared_ptr<LinearLayout>> openLayouts_;
};

// Writes the page's layout into the open "CustomPage" element: the outermost
// "LinearLayout" and, inside its "Components", every child in order; nothing
// when the page has no layout.
void writeCustomPageLayout(zelutils::XmlWriter& writer, const CustomPage& page);

}  // namespace core

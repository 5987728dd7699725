/*
 * Converts a custom page's layout between install-data XML and a tree of components, and keeps the
 * tree's parent links in order. While reading, a stack of open layouts follows the nesting: a text
 * view or edit box joins the layout on top at its start element, a nested layout joins its parent
 * at its own end element, and the outermost one goes to the current page. Writing walks the
 * finished tree recursively and picks the element by kind. Read and cloned children both enter
 * through addChild, so the same Id and parent checks apply to each.
 */
#include "core/model/CustomPageLayout.h"

#include <algorithm>
#include <exception>

#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;
using zelutils::XmlWriter;

namespace {

// Layouts nested deeper than this are refused: every walk over a layout
// (writing, cloning, destroying) recurses once per level, and no page comes
// near this depth.
constexpr std::size_t kMaxLayoutDepth = 64;

bool equalsNoCase(const CowString& text, const char16_t* word) {
  return zelutils::compareNoCase(text.c_str(), word) == 0;
}

// Parsed into 64 bits, of which the low 32 are kept: "-5" and its unsigned
// form "4294967291" both give -5.
std::int32_t marginOf(const CowString& text) {
  std::int64_t value = 0;
  zelutils::parseInt64(text.c_str(), value);
  // The unsigned steps make the cut to 32 bits well defined: -5 is 0xFFFFFFFFFFFFFFFB and
  // 4294967291 is 0xFFFFFFFB, so both leave the same low half, which reads as -5 when signed.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Reads the attributes every component has; false for any other name.
bool readComponentAttribute(const XmlRange& name, const CowString& value,
                            LayoutComponent& component) {
  if (name.equals("Id")) {
    component.setId(value);
  } else if (name.equals("MarginTop")) {
    component.setMarginTop(marginOf(value));
  } else if (name.equals("MarginLeft")) {
    component.setMarginLeft(marginOf(value));
  } else if (name.equals("MarginBottom")) {
    component.setMarginBottom(marginOf(value));
  } else if (name.equals("MarginRight")) {
    component.setMarginRight(marginOf(value));
  } else {
    return false;
  }
  return true;
}

// Attributes that are absent leave the defaults of a new layout: margins 0 and vertical stacking.
// An IsVertical with any value other than "yes", in any case, makes it horizontal.
std::shared_ptr<LinearLayout> readLinearLayout(const XmlAttributes& attributes) {
  auto layout = std::make_shared<LinearLayout>();
  for (const auto& attribute : attributes) {
    // True means the attribute was a shared one and is used up; names that neither step knows are
    // ignored and do not fail the document.
    if (readComponentAttribute(attribute.name, attribute.value, *layout)) continue;
    if (attribute.name.equals("IsVertical"))
      layout->setIsVertical(equalsNoCase(attribute.value, u"yes"));
  }
  return layout;
}

std::shared_ptr<TextView> readTextView(const XmlAttributes& attributes) {
  auto view = std::make_shared<TextView>();
  for (const auto& attribute : attributes) {
    if (readComponentAttribute(attribute.name, attribute.value, *view)) continue;
    if (attribute.name.equals("Text")) view->setText(attribute.value);
  }
  return view;
}

// A missing Variable is not reported here; startElement tests for it once the box is built.
std::shared_ptr<EditBox> readEditBox(const XmlAttributes& attributes) {
  auto box = std::make_shared<EditBox>();
  for (const auto& attribute : attributes) {
    if (readComponentAttribute(attribute.name, attribute.value, *box)) continue;
    if (attribute.name.equals("Text")) {
      box->setText(attribute.value);
    } else if (attribute.name.equals("Variable")) {
      box->setVariable(attribute.value);
    } else if (attribute.name.equals("IsAPath")) {
      box->setIsAPath(equalsNoCase(attribute.value, u"yes"));
    }
  }
  return box;
}

void writeComponentAttributes(XmlWriter& writer, const LayoutComponent& component) {
  writer.attribute("Id", component.id());
  writer.attribute("MarginTop", zelutils::formatInt(component.marginTop()));
  writer.attribute("MarginLeft", zelutils::formatInt(component.marginLeft()));
  writer.attribute("MarginBottom", zelutils::formatInt(component.marginBottom()));
  writer.attribute("MarginRight", zelutils::formatInt(component.marginRight()));
}

const char16_t* yesNo(bool flag) { return flag ? u"yes" : u"no"; }

void writeComponent(XmlWriter& writer, const LayoutComponent& component) {
  switch (component.kind()) {
    case LayoutKindLinearLayout: {
      const auto* layout = dynamic_cast<const LinearLayout*>(&component);
      // The kind alone does not prove the class, since LayoutContainer itself answers
      // LayoutKindLinearLayout; a component that fails the cast is not written.
      if (layout == nullptr) break;
      writer.startElement("LinearLayout");
      writeComponentAttributes(writer, *layout);
      writer.attribute("IsVertical", yesNo(layout->isVertical()));
      // The layout's own attributes must be written before this nested element opens. It is
      // written for a layout without children too.
      writer.startElement("Components");
      for (unsigned i = 0; i < layout->childCount(); ++i) writeComponent(writer, *layout->child(i));
      writer.endElement("Components");
      writer.endElement("LinearLayout");
      break;
    }
    case LayoutKindTextView: {
      const auto* view = dynamic_cast<const TextView*>(&component);
      if (view == nullptr) break;
      writer.startElement("TextView");
      writeComponentAttributes(writer, *view);
      writer.attribute("Text", view->text());
      writer.endElement("TextView");
      break;
    }
    case LayoutKindEditBox: {
      const auto* box = dynamic_cast<const EditBox*>(&component);
      if (box == nullptr) break;
      writer.startElement("EditBox");
      writeComponentAttributes(writer, *box);
      writer.attribute("Text", box->text());
      writer.attribute("Variable", box->variable());
      writer.attribute("IsAPath", yesNo(box->isAPath()));
      writer.endElement("EditBox");
      break;
    }
  }
}

}  // namespace

// ---- LayoutComponent

unsigned LayoutComponent::childCount() const { return 0; }
// Containers override these operations, while text views and edit boxes inherit them. As
// childCount answers 0 there, a loop bounded by it never reaches the throwing child.
std::shared_ptr<LayoutComponent> LayoutComponent::child(unsigned) const { throw std::exception(); }
bool LayoutComponent::addChild(const std::shared_ptr<LayoutComponent>&) { throw std::exception(); }
bool LayoutComponent::removeChild(const std::shared_ptr<LayoutComponent>&) {
  throw std::exception();
}
std::shared_ptr<LayoutComponent> LayoutComponent::findById(const CowString&) const {
  throw std::exception();
}
void LayoutComponent::clearChildren() { throw std::exception(); }

// The parent pointer is left out on purpose: a copy belongs to no container, and addChild would
// refuse it otherwise.
void LayoutComponent::copyComponentFields(const LayoutComponent& other) {
  id_ = other.id_;
  marginTop_ = other.marginTop_;
  marginLeft_ = other.marginLeft_;
  marginBottom_ = other.marginBottom_;
  marginRight_ = other.marginRight_;
}

// ---- leaves

std::shared_ptr<LayoutComponent> TextView::clone(bool) const {
  auto copy = std::make_shared<TextView>();
  copy->copyComponentFields(*this);
  copy->text_ = text_;
  return copy;
}

std::shared_ptr<LayoutComponent> EditBox::clone(bool) const {
  auto copy = std::make_shared<EditBox>();
  copy->copyComponentFields(*this);
  copy->text_ = text_;
  copy->variable_ = variable_;
  copy->isAPath_ = isAPath_;
  return copy;
}

// ---- LayoutContainer

LayoutContainer::~LayoutContainer() {
  // Children can outlive the container through shared pointers held elsewhere; without this their
  // parent pointers would dangle.
  for (const auto& component : children_) detach(*component);
}

void LayoutContainer::detach(LayoutComponent& component) {
  if (component.parent_ == this) component.parent_ = nullptr;
}

std::shared_ptr<LayoutComponent> LayoutContainer::child(unsigned index) const {
  if (index >= children_.size()) throw std::exception();
  return children_[index];
}

bool LayoutContainer::addChild(const std::shared_ptr<LayoutComponent>& component) {
  if (!component || component->id().isEmpty() || component->parent_ != nullptr) return false;
  if (findById(component->id())) return false;
  // Walks from this container up to the root to keep the tree free of cycles, which would keep the
  // shared pointers alive forever and make the recursive walks endless. If A holds B, adding A to
  // B passes the parent test because A is a root, but the walk visits B, then A, and refuses.
  for (const LayoutComponent* holder = this; holder != nullptr; holder = holder->parent_) {
    if (holder == component.get()) return false;
  }
  children_.push_back(component);
  component->parent_ = this;
  return true;
}

bool LayoutContainer::removeChild(const std::shared_ptr<LayoutComponent>& component) {
  // Compares pointers, not Ids, so another component with the same Id is not removed.
  const auto found = std::find(children_.begin(), children_.end(), component);
  if (found == children_.end()) return false;
  // Must come before the erase, which may release the last reference to the child.
  detach(**found);
  children_.erase(found);
  return true;
}

std::shared_ptr<LayoutComponent> LayoutContainer::findById(const CowString& id) const {
  for (const auto& component : children_) {
    if (zelutils::compareNoCase(component->id(), id) == 0) return component;
  }
  return nullptr;
}

void LayoutContainer::clearChildren() {
  for (const auto& component : children_) detach(*component);
  children_.clear();
}

void LayoutContainer::cloneChildrenFrom(const LayoutContainer& other) {
  for (const auto& component : other.children_) addChild(component->clone(true));
}

std::shared_ptr<LayoutComponent> LinearLayout::clone(bool deep) const {
  auto copy = std::make_shared<LinearLayout>();
  copy->copyComponentFields(*this);
  copy->isVertical_ = isVertical_;
  // A shallow copy keeps the Id, margins and orientation but has no children.
  if (deep) copy->cloneChildrenFrom(*this);
  return copy;
}

// ---- reading and writing

bool CustomPageLayoutReader::startElement(const XmlRange& name, const XmlAttributes& attributes) {
  if (name.equals("LinearLayout")) {
    // The test runs before the push, so 64 layouts may be open at once and the 65th is refused.
    if (!currentPage_ || openLayouts_.size() >= kMaxLayoutDepth) return false;
    // Not yet attached to its parent, so an empty or duplicate Id of a nested layout is refused
    // only at its end element.
    openLayouts_.push_back(readLinearLayout(attributes));
    return true;
  }
  if (name.equals("TextView")) {
    if (openLayouts_.empty()) return false;
    return openLayouts_.back()->addChild(readTextView(attributes));
  }
  if (name.equals("EditBox")) {
    if (openLayouts_.empty()) return false;
    auto box = readEditBox(attributes);
    if (box->variable().isEmpty()) return false;
    return openLayouts_.back()->addChild(box);
  }
  // Accepting "Components" without pushing anything lets the elements inside it join the layout
  // around it.
  return true;
}

bool CustomPageLayoutReader::endElement(const XmlRange& name) {
  if (!name.equals("LinearLayout")) return true;
  if (openLayouts_.empty() || !currentPage_) return false;
  // Holds its own reference, because the pop below drops the one on the stack.
  const std::shared_ptr<LinearLayout> layout = openLayouts_.back();
  openLayouts_.pop_back();
  // An empty stack after the pop means this was the outermost layout. It bypasses addChild, which
  // is why its Id may be empty.
  if (openLayouts_.empty()) {
    currentPage_->setLayout(layout);
    return true;
  }
  return openLayouts_.back()->addChild(layout);
}

void writeCustomPageLayout(XmlWriter& writer, const CustomPage& page) {
  if (page.layout()) writeComponent(writer, *page.layout());
}

}  // namespace core

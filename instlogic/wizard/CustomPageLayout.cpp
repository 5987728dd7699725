/*
 * Turns a custom page's component tree into named controls with pixel rectangles and answers
 * lookups on the result. setArea has to come before build: it supplies the rectangle and scales
 * and empties the control map. A Builder then walks the tree from the root, where each component
 * cuts its margins off the area it is given, adds its controls to the map and answers its height,
 * by which its parent moves the next one down.
 */
#include "instlogic/wizard/CustomPageLayout.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/model/CustomPageLayout.h"
#include "core/model/InstallData.h"
#include "core/settings/InstallerVariable.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Heights of the controls and the space between them, in layout units.
constexpr std::int64_t kStaticHeight = 10;
constexpr std::int64_t kEditHeight = 12;
constexpr std::int64_t kButtonWidth = 44;
constexpr std::int64_t kButtonHeight = 16;
constexpr std::int64_t kSpacing = 2;

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Margins near the 32-bit limit times the scales leave the 32-bit range, so
// every edge is computed in 64 bits.
struct Rect64 {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;

  bool fits32() const {
    return std::min({left, top, right, bottom}) >= kMin32 &&
           std::max({left, top, right, bottom}) <= kMax32;
  }
  bool isEmpty() const { return right <= left || bottom <= top || !fits32(); }
};

std::int32_t clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp(value, kMin32, kMax32));
}

PixelRect toPixels(const Rect64& rect) {
  return {clamp32(rect.left), clamp32(rect.top), clamp32(rect.right), clamp32(rect.bottom)};
}

}  // namespace

// One layout pass over the definition's tree. Each layout operation answers
// the height its component takes (0 when it is left out).
class CustomPageLayout::Builder {
 public:
  explicit Builder(CustomPageLayout& layout)
      : layout_(layout), h_(layout.hScale_), v_(layout.vScale_) {}

  // The children share one rectangle whose top moves down by what each child took. Once the top
  // reaches the bottom, applyMargins refuses the area and the remaining children take 0.
  std::int64_t layoutLinearLayout(const core::LayoutComponent& layout, const Rect64& area) {
    Rect64 inner;
    std::int64_t verticalMargins = 0;
    if (!applyMargins(layout, area, inner, verticalMargins)) return 0;
    std::int64_t height = 0;
    for (unsigned i = 0; i < layout.childCount(); ++i) {
      const std::shared_ptr<core::LayoutComponent> component = layout.child(i);
      const std::int64_t taken = layoutComponent(*component, inner);
      height += taken;
      inner.top += taken;
    }
    return verticalMargins + height;
  }

 private:
  // The kind alone decides the cast, so it must match the object's real class. Any other kind
  // makes no control and takes no room.
  std::int64_t layoutComponent(const core::LayoutComponent& component, const Rect64& area) {
    switch (component.kind()) {
      case core::LayoutKindLinearLayout:
        return layoutLinearLayout(component, area);
      case core::LayoutKindTextView:
        return layoutTextView(static_cast<const core::TextView&>(component), area);
      case core::LayoutKindEditBox:
        return layoutEditBox(static_cast<const core::EditBox&>(component), area);
    }
    return 0;
  }

  std::int64_t layoutTextView(const core::TextView& view, const Rect64& area) {
    Rect64 inner;
    std::int64_t verticalMargins = 0;
    if (!applyMargins(view, area, inner, verticalMargins)) return 0;
    return verticalMargins + addStatic(view.id(), view.text(), inner);
  }

  // With a vertical scale of 2, no margins and a top of 100, the label spans 100 to 120, the edit
  // field 124 to 148 and a path's button 152 to 184, so the answer is 84. The controls may reach
  // below inner.bottom; the components that follow then find no room.
  std::int64_t layoutEditBox(const core::EditBox& box, const Rect64& area) {
    Rect64 inner;
    std::int64_t height = 0;
    if (!applyMargins(box, area, inner, height)) return 0;

    const std::int64_t label = addStatic(box.id(), box.text(), inner) + kSpacing * v_;
    height += label;
    inner.top += label;

    const CowString editName = box.id() + u".edit";
    const std::int64_t edit = kEditHeight * v_;
    add(editName, CustomControlEdit, Rect64{inner.left, inner.top, inner.right, inner.top + edit},
        CowString(), box.variable());
    height += edit;
    inner.top += edit;

    if (box.isAPath()) {
      height += kSpacing * v_;
      inner.top += kSpacing * v_;
      const std::int64_t button = kButtonHeight * v_;
      // Aligned to the right: with a right edge of 400 and a horizontal scale of 2 the button
      // starts at 312. Its link is the edit field's name, not the variable.
      add(box.id() + u".button", CustomControlButton,
          Rect64{inner.right - kButtonWidth * h_, inner.top, inner.right, inner.top + button},
          u"...", editName);
      height += button;
    }
    return height;
  }

  // The label at the top of inner; answers its height.
  std::int64_t addStatic(const CowString& id, const CowString& text, const Rect64& inner) {
    const std::int64_t height = kStaticHeight * v_;
    add(id + u".static", CustomControlStatic,
        Rect64{inner.left, inner.top, inner.right, inner.top + height}, text, CowString());
    return height;
  }

  // The area less the component's margins; false when the area or what is
  // left of it is empty.
  bool applyMargins(const core::LayoutComponent& component, const Rect64& area, Rect64& inner,
                    std::int64_t& verticalMargins) const {
    if (area.isEmpty()) return false;
    // Margins are widened before the multiplication, so the products do not wrap at 32 bits. For
    // an area from 0 to 200, a top margin of 5, a bottom margin of 3 and a vertical scale of 2,
    // inner runs from 10 to 194 and verticalMargins is 16.
    inner = Rect64{area.left + std::int64_t{component.marginLeft()} * h_,
                   area.top + std::int64_t{component.marginTop()} * v_,
                   area.right - std::int64_t{component.marginRight()} * h_,
                   area.bottom - std::int64_t{component.marginBottom()} * v_};
    if (inner.isEmpty()) return false;
    // Both rectangles lie in the 32-bit range here, so this cannot overflow.
    verticalMargins = (inner.top - area.top) + (area.bottom - inner.bottom);
    return true;
  }

  // A later control of the same name replaces the earlier one.
  void add(const CowString& name, std::int32_t kind, const Rect64& rect, const CowString& text,
           const CowString& link) {
    auto control = std::make_shared<CustomControl>();
    control->kind = kind;
    control->text = text;
    control->rect = toPixels(rect);
    control->link = link;
    // This stores a new object and leaves the old one unchanged, so a caller still holding the
    // earlier pointer keeps a valid control.
    layout_.controls_[name] = std::move(control);
  }

  CustomPageLayout& layout_;
  const std::int64_t h_;
  const std::int64_t v_;
};

CustomPageLayout::CustomPageLayout(InstallerController& controller,
                                   std::shared_ptr<core::CustomPage> definition)
    : controller_(controller), definition_(std::move(definition)) {}

CustomPageLayout::~CustomPageLayout() = default;

void CustomPageLayout::setArea(const PixelRect& area, std::int32_t hScale, std::int32_t vScale) {
  area_ = area;
  hScale_ = hScale;
  vScale_ = vScale;
  // The old rectangles belong to the previous area and scales, and build itself does not empty the
  // map.
  controls_.clear();
}

// True says only that there was a layout to work on. With an empty area, as before the first
// setArea, no control is added and the answer is still true; hasControls tells the two apart.
bool CustomPageLayout::build() {
  if (!definition_ || !definition_->layout()) return false;
  Builder(*this).layoutLinearLayout(*definition_->layout(),
                                    Rect64{area_.left, area_.top, area_.right, area_.bottom});
  return true;
}

std::shared_ptr<CustomControl> CustomPageLayout::findControl(const CowString& name) const {
  const auto found = controls_.find(name);
  return found == controls_.end() ? nullptr : found->second;
}

std::shared_ptr<core::InstallerVariable> CustomPageLayout::getBoundVariable(
    const CowString& name) const {
  const std::shared_ptr<CustomControl> control = findControl(name);
  // A button's link is a control name and must not be looked up as a variable. To get from a
  // button to its variable, pass the button's link to this method.
  if (!control || control->kind != CustomControlEdit) return nullptr;
  return controller_.getInstallData().installerVariables().findByName(control->link);
}

bool CustomPageLayout::Iterator::next(CowString& name, std::shared_ptr<CustomControl>& control) {
  if (position_ == end_) return false;
  name = position_->first;
  control = position_->second;
  ++position_;
  return true;
}

}  // namespace instlogic

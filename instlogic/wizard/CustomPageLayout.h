// The layout engine of a custom page: turns the page's component tree (the
// install data's LinearLayout of TextView and EditBox components) into a flat
// list of named window controls with pixel rectangles. The page dialog hands
// it the client area and its scales (pixels per layout unit), then makes one
// window control per entry; the page logic reads the controls back by name.
//
// Controls are named after their component's Id with ".static" (a label),
// ".edit" (the edit field) or ".button" (the browse button of a path field).
// Every component is stacked below the previous one, whatever the layout's
// orientation; a component whose margins leave no room is left out and takes
// no room. Edges and sums are computed in 64 bits: a rectangle with an edge
// outside the 32-bit range counts as empty.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "zelutils/zeltext/CowString.h"

namespace core {
class CustomPage;
class InstallerVariable;
}  // namespace core

namespace instlogic {

class InstallerController;

// A rectangle in pixels; empty when it has no width or no height.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  bool isEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// CustomControl::kind.
enum CustomControlKind : std::int32_t {
  CustomControlStatic = 1,
  CustomControlEdit = 2,
  CustomControlButton = 3,
};

struct CustomControl {
  std::int32_t kind = CustomControlStatic;
  // The label's text; empty for an edit field, "..." for a browse button.
  zelutils::CowString text;
  PixelRect rect;
  // An edit field's installer variable, a browse button's edit field name,
  // empty for a label. A copy: it stays right when the control it names is
  // replaced or the layout is redone.
  zelutils::CowString link;
};

class CustomPageLayout {
 public:
  using ControlMap = std::map<zelutils::CowString, std::shared_ptr<CustomControl>>;

  CustomPageLayout(InstallerController& controller, std::shared_ptr<core::CustomPage> definition);
  virtual ~CustomPageLayout();
  CustomPageLayout(const CustomPageLayout&) = delete;
  CustomPageLayout& operator=(const CustomPageLayout&) = delete;

  // Stores the area and the scales and forgets every control.
  void setArea(const PixelRect& area, std::int32_t hScale, std::int32_t vScale);
  // Lays out the definition's root layout in the area; false without a
  // definition or without a layout.
  bool build();

  // Null for a name that is not in the map.
  std::shared_ptr<CustomControl> findControl(const zelutils::CowString& name) const;
  // For an edit field, the install data's installer variable its link names
  // (without regard to case); null for other controls and unknown names.
  std::shared_ptr<core::InstallerVariable> getBoundVariable(const zelutils::CowString& name) const;

  const std::shared_ptr<core::CustomPage>& getDefinition() const { return definition_; }
  const PixelRect& area() const { return area_; }
  std::int32_t hScale() const { return hScale_; }
  std::int32_t vScale() const { return vScale_; }
  bool hasControls() const { return !controls_.empty(); }
  // Ordered by exact UTF-16 comparison of the names.
  const ControlMap& controls() const { return controls_; }

  // A cursor over the controls in name order; valid until the next setArea
  // or build.
  class Iterator {
   public:
    explicit Iterator(const CustomPageLayout& layout)
        : position_(layout.controls_.begin()), end_(layout.controls_.end()) {}
    // The next pair; false after the last.
    bool next(zelutils::CowString& name, std::shared_ptr<CustomControl>& control);

   private:
    ControlMap::const_iterator position_;
    ControlMap::const_iterator end_;
  };
  Iterator iterator() const { return Iterator(*this); }

 private:
  class Builder;

  InstallerController& controller_;
  std::shared_ptr<core::CustomPage> definition_;
  PixelRect area_;
  std::int32_t hScale_ = 0;
  std::int32_t vScale_ = 0;
  ControlMap controls_;
};

}  // namespace instlogic

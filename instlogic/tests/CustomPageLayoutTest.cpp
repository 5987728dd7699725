// The layout of custom pages and the page logic's operations on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/model/CustomPageLayout.h"
#include "core/model/InstallData.h"
#include "core/settings/InstallerVariable.h"
#include "instlogic/wizard/CustomPageControlHost.h"
#include "instlogic/wizard/CustomPageLayout.h"
#include "instlogic/wizard/PageCustomLogic.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::utf8;
using zelutils::CowString;

// Area and scales behind the expected rectangles. Margins are multiplied by the scales, so the
// root margin of 1 gives 2 pixels at the sides and 3 at the top: a full-width control runs from x
// = 2 to 240 - 2 = 238, and the first one starts at y = 3.
constexpr PixelRect kArea{0, 0, 240, 200};
constexpr std::int32_t kHScale = 2;
constexpr std::int32_t kVScale = 3;

// The member order is top, left, bottom, right, and the brace lists below rely on it: {0, 60, 0,
// 60} sets left and right. The values are layout units, before scaling.
struct Margins {
  std::int32_t top = 0;
  std::int32_t left = 0;
  std::int32_t bottom = 0;
  std::int32_t right = 0;
};

template <typename Component>
std::shared_ptr<Component> component(const char16_t* id, Margins margins = {}) {
  auto made = std::make_shared<Component>();
  made->setId(id);
  made->setMarginTop(margins.top);
  made->setMarginLeft(margins.left);
  made->setMarginBottom(margins.bottom);
  made->setMarginRight(margins.right);
  return made;
}

// The text is derived from the Id, so an expected row shows which component made it: "t" gives
// "Label t".
std::shared_ptr<core::TextView> textView(const char16_t* id, Margins margins = {}) {
  auto view = component<core::TextView>(id, margins);
  view->setText(CowString(u"Label ") + id);
  return view;
}

// The variable's name becomes the link of the edit control. With isAPath set, the component yields
// a button as well as its static and edit controls.
std::shared_ptr<core::EditBox> editBox(const char16_t* id, const char16_t* variable, bool isAPath,
                                       Margins margins = {}) {
  auto box = component<core::EditBox>(id, margins);
  box->setText(CowString(u"Enter ") + id);
  box->setVariable(variable);
  box->setIsAPath(isAPath);
  return box;
}

// A page whose root layout (every margin 1) holds the components.
std::shared_ptr<core::CustomPage> page(
    const std::vector<std::shared_ptr<core::LayoutComponent>>& components) {
  auto root = component<core::LinearLayout>(u"root", {1, 1, 1, 1});
  // A refused child is reported without ending the helper, which has to return a value and so
  // cannot use ASSERT_TRUE.
  for (const auto& child : components) EXPECT_TRUE(root->addChild(child));
  auto definition = std::make_shared<core::CustomPage>();
  definition->setTitle(u"Account");
  definition->setLayout(root);
  return definition;
}

std::shared_ptr<core::LinearLayout> nested(
    const char16_t* id, const std::vector<std::shared_ptr<core::LayoutComponent>>& components) {
  auto layout = component<core::LinearLayout>(id);
  // Laid out top to bottom all the same.
  layout->setIsVertical(false);
  for (const auto& child : components) EXPECT_TRUE(layout->addChild(child));
  return layout;
}

// The controls in the iterator's order.
struct Seen {
  std::string name;
  std::int32_t kind;
  std::string text;
  PixelRect rect;
  std::string link;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// gtest finds this operator through the namespace of Seen and prints mismatches with it; without
// it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.name << " kind " << seen.kind << " '" << seen.text << "' (" << seen.rect.left
             << ", " << seen.rect.top << ", " << seen.rect.right << ", " << seen.rect.bottom
             << ") -> '" << seen.link << "'";
}

// Rows come in order of control name, not of position: "e.button" precedes "t.static" although t
// lies on top. They hold copies, so they stay valid when the layout is emptied or rebuilt.
std::vector<Seen> controlsOf(const CustomPageLayout& layout) {
  std::vector<Seen> seen;
  CustomPageLayout::Iterator cursor = layout.iterator();
  CowString name;
  std::shared_ptr<CustomControl> control;
  while (cursor.next(name, control)) {
    seen.push_back(
        {utf8(name), control->kind, utf8(control->text), control->rect, utf8(control->link)});
  }
  return seen;
}

// Records what the page logic asks of the dialog's content.
class RecordingHost : public CustomPageControlHost {
 public:
  explicit RecordingHost(bool answer) : answer_(answer) {}
  bool build(CustomPageLayout& layout, std::int32_t targetPlatform) override {
    // The count is taken during the call, because the layout object is used again and its controls
    // can differ by the time a test looks. The pointer serves to compare identity.
    builds.push_back({&layout, targetPlatform, layout.controls().size()});
    return answer_;
  }
  bool ownsControlId(std::int32_t) override { return false; }

  struct Build {
    CustomPageLayout* layout;
    std::int32_t targetPlatform;
    std::size_t controlCount;
  };
  std::vector<Build> builds;

 private:
  bool answer_;
};

class CustomPageLayoutTest : public testsupport::ControllerTest {
 protected:
  // Gives the variable two definitions, so that a write which replaces them (leaving one) can be
  // told from one that adds to them. The returned pointer is the object the controller holds,
  // which lets a test see later changes.
  std::shared_ptr<core::InstallerVariable> addVariable(const char16_t* name, bool persistent) {
    auto variable = std::make_shared<core::InstallerVariable>(name);
    variable->setPersistent(persistent);
    variable->setDefinition(0, 0, u"device value");
    variable->setDefinition(1100, 1, u"user value");
    controller().getInstallData().installerVariables().add(variable);
    return variable;
  }
};

TEST_F(CustomPageLayoutTest, GoldenRectanglesStackEveryComponent) {
  auto definition = page(
      {textView(u"t"), editBox(u"e", u"TARGET_DIR", true), nested(u"n", {textView(u"inner")})});
  CustomPageLayout layout(controller(), definition);
  EXPECT_EQ(layout.getDefinition(), definition);
  layout.setArea(kArea, kHScale, kVScale);
  ASSERT_TRUE(layout.build());

  // The edit box stacks three controls at vertical scale 3: the static from 33 to 63, a gap of 6,
  // the edit from 69 to 105, a gap of 6, the button from 111 to 159. The button is 88 wide and
  // flush right, 238 - 88 = 150. The nested text follows at 159. The last column links the button
  // to its edit field and the edit field to its variable.
  EXPECT_EQ(controlsOf(layout),
            (std::vector<Seen>{
                {"e.button", CustomControlButton, "...", {150, 111, 238, 159}, "e.edit"},
                {"e.edit", CustomControlEdit, "", {2, 69, 238, 105}, "TARGET_DIR"},
                {"e.static", CustomControlStatic, "Enter e", {2, 33, 238, 63}, ""},
                {"inner.static", CustomControlStatic, "Label inner", {2, 159, 238, 189}, ""},
                {"t.static", CustomControlStatic, "Label t", {2, 3, 238, 33}, ""},
            }));
  EXPECT_EQ(layout.findControl(u"e.edit"), layout.controls().at(u"e.edit"));
  EXPECT_FALSE(layout.findControl(u"E.edit")) << "names are exact";
}

TEST_F(CustomPageLayoutTest, ComponentsWithoutRoomAreLeftOut) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* what;
    Margins margins;
  };
  // Scaled, 60 left and 60 right need 240 pixels where the root margins leave 236, and a top
  // margin of 70 needs 210 where 194 are left. The values at the limits would overflow 32 bits
  // when scaled; they must drop the component, not wrap round to a position that looks valid.
  const std::vector<Case> cases = {
      {"wider than the area", {0, 60, 0, 60}},   {"taller than the area", {70, 0, 0, 0}},
      {"top near the limit", {kMax, 0, 0, 0}},   {"bottom below the limit", {0, 0, kMin, 0}},
      {"left below the limit", {0, kMin, 0, 0}}, {"right near the limit", {0, 0, 0, kMax}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CustomPageLayout layout(controller(),
                            page({editBox(u"big", u"X", true, c.margins), textView(u"after")}));
    layout.setArea(kArea, kHScale, kVScale);
    ASSERT_TRUE(layout.build());
    // The component takes no room: the next one starts where it would have.
    EXPECT_EQ(controlsOf(layout),
              (std::vector<Seen>{
                  {"after.static", CustomControlStatic, "Label after", {2, 3, 238, 33}, ""}}));
  }

  // Once the area is used up, nothing more is laid out.
  CustomPageLayout full(controller(), page({textView(u"a"), textView(u"b")}));
  // The root margin leaves room down to 35 - 3 = 32. The first text runs from 3 to 33 and is kept,
  // but it uses up that room, so the second finds none.
  full.setArea({0, 0, 240, 35}, kHScale, kVScale);
  ASSERT_TRUE(full.build());
  EXPECT_EQ(controlsOf(full).size(), 1u);
  // An empty area lays out nothing.
  full.setArea({10, 10, 10, 200}, kHScale, kVScale);
  // The build succeeds even with nothing placed; its result does not tell whether there are
  // controls.
  ASSERT_TRUE(full.build());
  EXPECT_FALSE(full.hasControls());
}

TEST_F(CustomPageLayoutTest, RelayoutsAndRepeatedIds) {
  auto empty = std::make_shared<core::CustomPage>();
  // Neither a null page nor a page without a root layout can be built, and both must leave the
  // layout empty.
  for (const auto& definition : {std::shared_ptr<core::CustomPage>(), empty}) {
    CustomPageLayout layout(controller(), definition);
    layout.setArea(kArea, kHScale, kVScale);
    EXPECT_FALSE(layout.build());
    EXPECT_FALSE(layout.hasControls());
  }

  // A nested layout repeats the outer Id "e": its controls replace the outer
  // ones, and the outer button (not repeated) still names the edit field.
  CustomPageLayout layout(controller(), page({editBox(u"e", u"OUTER", true),
                                              nested(u"n", {editBox(u"e", u"INNER", false)})}));
  layout.setArea(kArea, kHScale, kVScale);
  ASSERT_TRUE(layout.build());
  // The outer group takes 3 to 129 and the inner one starts there. The inner box is no path and
  // makes no button, so the outer button survives. The inner edit ends at 201, past the area's
  // 200: a control that starts inside is not cut off.
  EXPECT_EQ(controlsOf(layout),
            (std::vector<Seen>{
                {"e.button", CustomControlButton, "...", {150, 81, 238, 129}, "e.edit"},
                {"e.edit", CustomControlEdit, "", {2, 165, 238, 201}, "INNER"},
                {"e.static", CustomControlStatic, "Enter e", {2, 129, 238, 159}, ""},
            }));

  // A control kept from before a relayout keeps its own link.
  const std::shared_ptr<CustomControl> kept = layout.findControl(u"e.edit");
  layout.setArea(kArea, kHScale, kVScale);
  // Setting the area empties the controls even when it is unchanged, so a build has to follow
  // before any lookup.
  EXPECT_FALSE(layout.hasControls());
  EXPECT_EQ(kept->link, u"INNER");
  layout.setArea({0, 0, 120, 400}, 1, 1);
  ASSERT_TRUE(layout.build());
  // The same stacking at scale 1: static 1 to 11, edit 13 to 25, button 27 to 43, and 119 - 44 =
  // 75 for its left edge.
  EXPECT_EQ(layout.findControl(u"e.button")->rect, (PixelRect{75, 27, 119, 43}));
}

TEST_F(CustomPageLayoutTest, BoundVariablesAndStoredFields) {
  auto persistent = addVariable(u"Target_Dir", true);
  auto plain = addVariable(u"USER_NAME", false);
  PageCustomLogic logic(controller(),
                        page({editBox(u"dir", u"TARGET_DIR", true),
                              editBox(u"user", u"user_name", false), textView(u"TARGET_DIR")}));
  // Without a host the result is 0, yet the layout is built, which the lookups below need.
  ASSERT_EQ(logic.layoutContent(nullptr, kArea, kHScale, kVScale), 0);
  CustomPageLayout& layout = logic.getLayout();

  // Variable names match whatever their case: the field's "TARGET_DIR" finds "Target_Dir". A text
  // view whose Id equals a variable's name is still not bound.
  EXPECT_EQ(layout.getBoundVariable(u"dir.edit"), persistent);
  EXPECT_EQ(layout.getBoundVariable(u"user.edit"), plain);
  for (const char16_t* name : {u"dir.static", u"dir.button", u"TARGET_DIR.static", u"nothing"}) {
    EXPECT_FALSE(layout.getBoundVariable(name)) << utf8(name);
  }

  logic.setVariableFromField(u"dir.edit", u"\\Storage Card\\App");
  // The write replaced both earlier definitions with a single one.
  ASSERT_EQ(persistent->definitions().size(), 1u);
  EXPECT_EQ(persistent->exactValue(1000, 0), u"\\Storage Card\\App");

  // Not persistent, or not an edit field: nothing changes.
  logic.setVariableFromField(u"user.edit", u"Anna");
  logic.setVariableFromField(u"dir.button", u"\\Other");
  EXPECT_EQ(plain->definitions().size(), 2u);
  EXPECT_EQ(plain->exactValue(0, 0), u"device value");
  EXPECT_EQ(persistent->exactValue(1000, 0), u"\\Storage Card\\App");
}

TEST_F(CustomPageLayoutTest, LayoutContentAsksTheHost) {
  controller().setTargetPlatform(6);
  PageCustomLogic logic(controller(), page({editBox(u"e", u"X", true)}));
  for (bool answer : {true, false}) {
    RecordingHost host(answer);
    // The host's answer decides the result. The three controls counted are the static, the edit
    // and the button of the path field.
    EXPECT_EQ(logic.layoutContent(&host, kArea, kHScale, kVScale), answer ? 1 : 0);
    ASSERT_EQ(host.builds.size(), 1u);
    EXPECT_EQ(host.builds[0].layout, &logic.getLayout());
    EXPECT_EQ(host.builds[0].targetPlatform, 6);
    EXPECT_EQ(host.builds[0].controlCount, 3u) << "rebuilt from an empty map";
  }

  // The links can still be asked for after the host has answered false and is gone.
  CowString linked;
  EXPECT_TRUE(logic.getLinkedFieldName(u"e.button", linked));
  EXPECT_EQ(linked, u"e.edit");
  EXPECT_FALSE(logic.getLinkedFieldName(u"nothing", linked));

  // No controls to make: the host is not asked.
  RecordingHost host(true);
  // This host would answer true, so a result of 0 shows that its answer played no part.
  EXPECT_EQ(logic.layoutContent(&host, {0, 0, 0, 0}, kHScale, kVScale), 0);
  PageCustomLogic bare(controller(), nullptr);
  EXPECT_EQ(bare.layoutContent(&host, kArea, kHScale, kVScale), 0);
  EXPECT_TRUE(host.builds.empty());
}

}  // namespace
}  // namespace instlogic

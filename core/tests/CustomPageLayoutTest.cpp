/*
 * Covers the component tree of a custom page and its XML form in both directions.
 * PageDocumentHandler stands between the XML parser and the layout reader, readPage runs them to
 * get a page or null, and writePage sends a page through the XML writer into a string. The first
 * tests build components by hand and check ids, parents and copies. The later ones check which
 * documents are refused, how attributes are read and the exact text written, where one test feeds
 * the written text back to the reader.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CustomPageLayout.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

// Plays the install-data reader's part: "CustomPage" opens a page, every
// other element goes to the layout reader.
class PageDocumentHandler : public zelutils::XmlHandler {
 public:
  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const CowString&) override {
    if (name.equals("CustomPage")) {
      // The layout reader puts what it reads into the current page, so the page has to be in place
      // before the elements inside it arrive.
      reader.setCurrentPage(std::make_shared<CustomPage>());
      return true;
    }
    return reader.startElement(name, attributes);
  }
  bool endElement(const zelutils::XmlRange& name) override {
    if (name.equals("CustomPage")) {
      // The page is fetched before the reader lets go of it; from then on this pointer keeps it
      // alive for readPage. Clearing the reader's page leaves none open for elements that follow.
      page = reader.currentPage();
      reader.setCurrentPage(nullptr);
      return true;
    }
    return reader.endElement(name);
  }

  CustomPageLayoutReader reader;
  std::shared_ptr<CustomPage> page;
};

// The page of the document, or null when the document is refused.
std::shared_ptr<CustomPage> readPage(std::string_view document) {
  zelutils::XmlReader reader;
  PageDocumentHandler handler;
  // EXPECT is used because the fatal ASSERT macros only work in functions returning void. Opening
  // must succeed even for documents that are refused later.
  EXPECT_TRUE(reader.open(document.data(), document.size()));
  if (!reader.parse(handler)) return nullptr;
  // This is null too when no CustomPage element was closed.
  return handler.page;
}

std::string writePage(const CustomPage& page) {
  std::vector<std::uint8_t> bytes;
  zelutils::MemoryByteStream stream(bytes);
  zelutils::XmlWriter writer;
  writer.begin(stream, false);
  writer.startElement("CustomPage");
  writeCustomPageLayout(writer, page);
  writer.endElement("CustomPage");
  EXPECT_TRUE(writer.finish());
  // The bytes are taken only after finish() has ended the document.
  return std::string(bytes.begin(), bytes.end());
}

std::shared_ptr<TextView> textView(const char16_t* id) {
  auto view = std::make_shared<TextView>();
  view->setId(id);
  return view;
}

TEST(CustomPageLayoutTest, NewPageShowsInEveryModeOnEveryPlatform) {
  CustomPage page;
  // 255 has the low eight bits set and -1 has every bit set, so no mode within those eight bits
  // and no platform bit is masked out.
  EXPECT_EQ(page.supportedModes(), 255);
  EXPECT_EQ(page.targetPlatMask(), -1);
  EXPECT_EQ(page.layout(), nullptr);
  LinearLayout layout;
  EXPECT_TRUE(layout.isVertical());
  EXPECT_EQ(layout.kind(), LayoutKindLinearLayout);
  EXPECT_FALSE(EditBox().isAPath());
}

TEST(CustomPageLayoutTest, ContainerRefusesEmptyRepeatedAndCyclicChildren) {
  auto outer = std::make_shared<LinearLayout>();
  auto inner = std::make_shared<LinearLayout>();
  inner->setId(u"inner");
  // addChild reports a refusal by returning false and leaves the container as it was. Of all the
  // children offered below only name and inner get in, hence the final counts of 2 and 0.
  ASSERT_TRUE(outer->addChild(textView(u"name")));
  EXPECT_FALSE(outer->addChild(textView(u"NAME")));
  EXPECT_FALSE(outer->addChild(textView(u"")));
  EXPECT_FALSE(outer->addChild(nullptr));
  ASSERT_TRUE(outer->addChild(inner));
  EXPECT_EQ(inner->parent(), outer.get());
  // A component sits in one container; a layout never inside itself.
  EXPECT_FALSE(outer->addChild(inner));
  // outer gets an id first, so that the refusal comes from the cycle and not from an empty id.
  outer->setId(u"outer");
  EXPECT_FALSE(inner->addChild(outer));
  EXPECT_FALSE(inner->addChild(inner));
  EXPECT_EQ(outer->childCount(), 2u);
  EXPECT_EQ(inner->childCount(), 0u);
}

TEST(CustomPageLayoutTest, FindByIdIgnoresCaseAndSearchesDirectChildrenOnly) {
  LinearLayout outer;
  auto inner = std::make_shared<LinearLayout>();
  inner->setId(u"Inner");
  ASSERT_TRUE(inner->addChild(textView(u"deep")));
  ASSERT_TRUE(outer.addChild(inner));
  EXPECT_EQ(outer.findById(u"INNER"), inner);
  // deep sits one level down, inside inner. To search a whole page a caller has to descend into
  // each layout itself.
  EXPECT_EQ(outer.findById(u"deep"), nullptr);
}

TEST(CustomPageLayoutTest, RemovedAndOrphanedChildrenReportNoParent) {
  auto view = textView(u"a");
  auto kept = textView(u"b");
  {
    // view leaves by removal and kept by the end of the layout, and both must end with a null
    // parent. Unlike a content folder, which leaves the pointer of a removed child as it was, a
    // layout clears it at once.
    LinearLayout layout;
    ASSERT_TRUE(layout.addChild(view));
    ASSERT_TRUE(layout.addChild(kept));
    EXPECT_TRUE(layout.removeChild(view));
    // The view is no longer a child, so a second removal reports false.
    EXPECT_FALSE(layout.removeChild(view));
    EXPECT_EQ(view->parent(), nullptr);
    EXPECT_EQ(kept->parent(), &layout);
  }
  EXPECT_EQ(kept->parent(), nullptr);
}

TEST(CustomPageLayoutTest, LeavesThrowOnChildOperations) {
  TextView view;
  // A leaf counts zero children, so a loop over them needs no type check, while the other child
  // calls throw. An empty layout throws for index 0 as well.
  EXPECT_EQ(view.childCount(), 0u);
  EXPECT_THROW(view.child(0), std::exception);
  EXPECT_THROW(view.addChild(textView(u"x")), std::exception);
  EXPECT_THROW(view.findById(u"x"), std::exception);
  LinearLayout layout;
  EXPECT_THROW(layout.child(0), std::exception);
}

TEST(CustomPageLayoutTest, CloneCopiesFieldsAndChildrenOnlyWhenDeep) {
  LinearLayout layout;
  layout.setId(u"root");
  // This value and those set below differ from a new component's, so a field that the clone forgot
  // would show up as its default.
  layout.setMarginLeft(-3);
  layout.setIsVertical(false);
  auto box = std::make_shared<EditBox>();
  box->setId(u"path");
  box->setText(u"\\Temp");
  box->setVariable(u"TARGET");
  box->setIsAPath(true);
  box->setMarginBottom(7);
  ASSERT_TRUE(layout.addChild(box));

  // A shallow clone keeps the layout's own fields and drops its children.
  const auto shallow = layout.clone(false);
  EXPECT_EQ(shallow->id(), u"root");
  EXPECT_EQ(shallow->marginLeft(), -3);
  EXPECT_FALSE(std::static_pointer_cast<LinearLayout>(shallow)->isVertical());
  EXPECT_EQ(shallow->childCount(), 0u);

  const auto deep = layout.clone(true);
  ASSERT_EQ(deep->childCount(), 1u);
  // Had the child been cloned as another kind of component, this cast would give null.
  const auto copy = std::dynamic_pointer_cast<EditBox>(deep->child(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, box);
  // The copied child has to point to the new layout, not to the one it was copied from.
  EXPECT_EQ(copy->parent(), deep.get());
  EXPECT_EQ(copy->text(), u"\\Temp");
  EXPECT_EQ(copy->variable(), u"TARGET");
  EXPECT_TRUE(copy->isAPath());
  EXPECT_EQ(copy->marginBottom(), 7);
}

TEST(CustomPageLayoutTest, ReaderRefusesMisplacedAndUnidentifiedComponents) {
  struct Case {
    const char* what;
    const char* document;
    bool accepted;
  };
  // Ids must differ within one Components element, without regard to case, but may repeat in
  // another layout, which fits findById looking at direct children only. An edit box needs a
  // variable that is not empty. A nested layout needs an id, the outermost one does not.
  const Case cases[] = {
      {"text view outside a layout", "<CustomPage><TextView Id=\"a\"/></CustomPage>", false},
      {"layout outside a page", "<LinearLayout/>", false},
      {"ids equal ignoring case",
       "<CustomPage><LinearLayout><Components><TextView Id=\"name\"/><TextView Id=\"Name\"/>"
       "</Components></LinearLayout></CustomPage>",
       false},
      {"edit box without variable",
       "<CustomPage><LinearLayout><Components><EditBox Id=\"e\"/></Components></LinearLayout>"
       "</CustomPage>",
       false},
      {"edit box with empty variable",
       "<CustomPage><LinearLayout><Components><EditBox Id=\"e\" Variable=\"\"/></Components>"
       "</LinearLayout></CustomPage>",
       false},
      {"nested layout without id",
       "<CustomPage><LinearLayout><Components><LinearLayout><Components/></LinearLayout>"
       "</Components></LinearLayout></CustomPage>",
       false},
      {"same id in two layouts",
       "<CustomPage><LinearLayout><Components><TextView Id=\"name\"/><LinearLayout Id=\"sub\">"
       "<Components><TextView Id=\"name\"/></Components></LinearLayout></Components>"
       "</LinearLayout></CustomPage>",
       true},
      {"outermost layout without id", "<CustomPage><LinearLayout/></CustomPage>", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readPage(c.document) != nullptr, c.accepted) << c.what;
  }
}

TEST(CustomPageLayoutTest, ReaderRefusesLayoutsNestedBeyondAnyPage) {
  std::string document = "<CustomPage>";
  // Each opened level is closed again, so the document is well formed and only its depth is at
  // fault. The repeated id is no obstacle, since every layout is the only child of its container.
  // The test does not fix the limit, only that 100 levels exceed it.
  for (int i = 0; i < 100; ++i) document += "<LinearLayout Id=\"l\"><Components>";
  for (int i = 0; i < 100; ++i) document += "</Components></LinearLayout>";
  document += "</CustomPage>";
  EXPECT_EQ(readPage(document), nullptr);
}

TEST(CustomPageLayoutTest, IsVerticalReadsYesWithoutRegardToCaseAndDefaultsToVertical) {
  struct Case {
    const char* attribute;
    bool vertical;
  };
  // Only the word yes, in any case, means vertical, so "1" reads as false. Without the attribute
  // the default stays. Each text brings its own leading space, because it is put directly behind
  // the element name.
  const Case cases[] = {{"", true},
                        {" IsVertical=\"NO\"", false},
                        {" IsVertical=\"YES\"", true},
                        {" IsVertical=\"1\"", false}};
  for (const Case& c : cases) {
    const auto page =
        readPage(std::string("<CustomPage><LinearLayout") + c.attribute + "/></CustomPage>");
    // ASSERT stops here, as the next lines would otherwise go through a null pointer.
    ASSERT_NE(page, nullptr) << c.attribute;
    ASSERT_NE(page->layout(), nullptr);
    EXPECT_EQ(page->layout()->isVertical(), c.vertical) << c.attribute;
  }
}

TEST(CustomPageLayoutTest, UnsignedMarginsOfOlderFilesReadAsNegative) {
  // 4294967291 is 2^32 - 5, the bits of -5 taken as an unsigned 32-bit number, so both spellings
  // must read as -5. Text that is no number reads as 0.
  const auto page = readPage(
      "<CustomPage><LinearLayout MarginTop=\"4294967291\" MarginLeft=\"-5\" "
      "MarginBottom=\"12\" MarginRight=\"x\"/></CustomPage>");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->layout()->marginTop(), -5);
  EXPECT_EQ(page->layout()->marginLeft(), -5);
  EXPECT_EQ(page->layout()->marginBottom(), 12);
  EXPECT_EQ(page->layout()->marginRight(), 0);
}

TEST(CustomPageLayoutTest, LayoutRoundTripsThroughWriterAndReader) {
  CustomPage page;
  // The root keeps its empty id, which is allowed for the outermost layout only. It is written as
  // Id="" and has to be accepted when read again.
  auto root = std::make_shared<LinearLayout>();
  root->setMarginTop(-5);
  auto label = textView(u"label");
  // The quotes have to be escaped inside the attribute, as &quot; in the expected text, and come
  // back unchanged.
  label->setText(u"User \"name\"");
  label->setMarginLeft(4);
  auto row = std::make_shared<LinearLayout>();
  row->setId(u"row");
  row->setIsVertical(false);
  auto box = std::make_shared<EditBox>();
  box->setId(u"name");
  box->setVariable(u"USER_NAME");
  box->setIsAPath(true);
  // A layout without children still writes an empty Components element.
  auto empty = std::make_shared<LinearLayout>();
  empty->setId(u"empty");
  ASSERT_TRUE(row->addChild(box));
  ASSERT_TRUE(root->addChild(label));
  ASSERT_TRUE(root->addChild(row));
  ASSERT_TRUE(root->addChild(empty));
  page.setLayout(root);

  const std::string written = writePage(page);
  // The whole text is compared, so attribute order, one space of indentation per level and margins
  // written even at zero are all part of the format. A change to any of them has to be made here
  // too.
  EXPECT_EQ(written,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<CustomPage>\n"
            " <LinearLayout Id=\"\" MarginTop=\"-5\" MarginLeft=\"0\" MarginBottom=\"0\" "
            "MarginRight=\"0\" IsVertical=\"yes\">\n"
            "  <Components>\n"
            "   <TextView Id=\"label\" MarginTop=\"0\" MarginLeft=\"4\" MarginBottom=\"0\" "
            "MarginRight=\"0\" Text=\"User &quot;name&quot;\"/>\n"
            "   <LinearLayout Id=\"row\" MarginTop=\"0\" MarginLeft=\"0\" MarginBottom=\"0\" "
            "MarginRight=\"0\" IsVertical=\"no\">\n"
            "    <Components>\n"
            "     <EditBox Id=\"name\" MarginTop=\"0\" MarginLeft=\"0\" MarginBottom=\"0\" "
            "MarginRight=\"0\" Text=\"\" Variable=\"USER_NAME\" IsAPath=\"yes\"/>\n"
            "    </Components>\n"
            "   </LinearLayout>\n"
            "   <LinearLayout Id=\"empty\" MarginTop=\"0\" MarginLeft=\"0\" MarginBottom=\"0\" "
            "MarginRight=\"0\" IsVertical=\"yes\">\n"
            "    <Components/>\n"
            "   </LinearLayout>\n"
            "  </Components>\n"
            " </LinearLayout>\n"
            "</CustomPage>\n");

  const auto read = readPage(written);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->layout(), nullptr);
  // Writing the page just read compares every written field at once, through all levels of the
  // tree.
  EXPECT_EQ(writePage(*read), written);
  EXPECT_EQ(read->layout()->marginTop(), -5);
}

TEST(CustomPageLayoutTest, PageWithoutLayoutWritesNoLayout) {
  // Nothing comes between the start and the end of the element, so it is closed as a single empty
  // tag.
  EXPECT_EQ(writePage(CustomPage()), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CustomPage/>\n");
}

}  // namespace

/*
 * Checks how requirements and redistributables are filled from XML and how their names, platform
 * masks and lists read back. The parsing functions write into an object that the caller made, so
 * defaults and partly read fields can be seen after a failure. Bad list indexes are checked by
 * counting assertions in a recorder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/documents/InstallItemsXml.h"
#include "core/model/Scriptable.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

// The span points into text and copies nothing. Passing a temporary string works in the call below
// because it lives until the end of the full expression, but a stored span would dangle.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ScriptableTest, RequirementDefinitions) {
  struct Case {
    const char* document;
    bool parsed;
    const char16_t* prompt;
    std::int32_t platforms;
    std::vector<CowString> parameters;
  };
  const Case cases[] = {
      {"<Requirement Name=\"Ignored\" FullName=\"Free space\" Platforms=\"Wm6,QN6\">"
       "<Parameter>a</Parameter><Parameter></Parameter><Parameter>b</Parameter>"
       "<Other>c</Other></Requirement>",
       true,
       u"Free space",
       1 | 128,
       {u"a", u"b"}},
      {"<Requirement FullName=\"Any platform\"/>", true, u"Any platform", -1, {}},
      {"<Requirement FullName=\"All\" Platforms=\"All\"/>", true, u"All", -1, {}},
      {"<Requirement Name=\"NoFullName\" Platforms=\"Wm6\"/>", false, u"", 1, {}},
      {"<Requirement FullName=\"\"/>", false, u"", -1, {}},
      {"<Parameter>a</Parameter>", false, u"", 48, {u"a"}},
      {"<Requirement FullName=\"Cut\"><Parameter>a</Parameter>", false, u"Cut", -1, {u"a"}},
      {"", false, u"", 48, {}},
  };
  // Failed rows still check the fields. Without a Requirement element the platforms keep their
  // initial 48; with one, a missing Platforms attribute gives -1. "Wm6,QN6" gives 1 | 128, which
  // is 129. Empty parameters are skipped, and the document cut short keeps what was read before
  // its end.
  for (const Case& c : cases) {
    Requirement requirement(u"Space");
    EXPECT_EQ(parseRequirementXml(requirement, bytesOf(c.document)), c.parsed) << c.document;
    // The name comes from the constructor, and the Name attribute does not replace it.
    EXPECT_EQ(requirement.name(), CowString(u"Space")) << c.document;
    EXPECT_EQ(requirement.prompt(), CowString(c.prompt)) << c.document;
    EXPECT_EQ(requirement.platforms(), c.platforms) << c.document;
    std::vector<CowString> parameters;
    for (unsigned i = 0; i < requirement.parameterCount(); ++i) {
      parameters.push_back(requirement.parameter(i));
    }
    EXPECT_EQ(parameters, c.parameters) << c.document;
  }
}

TEST(ScriptableTest, ScriptableAttributesWithTheName) {
  const auto read = [](const char* element, Redistributable& redist) {
    const std::string document = element;
    zelutils::XmlAttributes attributes;
    struct Capture : zelutils::XmlHandler {
      zelutils::XmlAttributes* out;
      bool startElement(const zelutils::XmlRange&, const zelutils::XmlAttributes& attributes,
                        const CowString&) override {
        *out = attributes;
        return true;
      }
      bool endElement(const zelutils::XmlRange&) override { return true; }
    } capture;
    // The handler copies the attributes out because they are used after parsing has ended; out
    // must be set before parse runs. With more than one element the last would win, so the
    // documents here hold just one.
    capture.out = &attributes;
    zelutils::XmlReader reader;
    EXPECT_TRUE(reader.open(document.data(), document.size()) && reader.parse(capture));
    return readScriptableAttributes(attributes, redist, true);
  };
  Redistributable redist;
  EXPECT_FALSE(read("<Redist FullName=\"F\"/>", redist));
  EXPECT_FALSE(read("<Redist Name=\"\" FullName=\"F\"/>", redist));
  // A missing or empty name fails the read before the prompt is stored.
  EXPECT_EQ(redist.prompt(), CowString());
  ASSERT_TRUE(read("<Redist Name=\"VC\" FullName=\"Runtime\" Platforms=\"Win64\"/>", redist));
  EXPECT_EQ(redist.name(), CowString(u"VC"));
  EXPECT_EQ(redist.prompt(), CowString(u"Runtime"));
  EXPECT_EQ(redist.platforms(), 32);
}

TEST(ScriptableTest, DependenciesAndNames) {
  zelutils::tests::AssertionRecorder checks;
  Requirement requirement(u"Space");
  EXPECT_EQ(requirement.kind(), ElementKindRequirement);
  EXPECT_EQ(requirement.platforms(), 48);
  EXPECT_EQ(requirement.dependencyCount(), 0u);
  const Scriptable& asScriptable = requirement;
  // There are no dependencies, so index 0 is already out of range: it returns empty text and
  // raises one assertion.
  EXPECT_EQ(asScriptable.dependency(0), CowString());
  EXPECT_EQ(checks.count(), 1);
  requirement.setScript(u"function check(p) return 1, '' end");
  EXPECT_EQ(requirement.script(), CowString(u"function check(p) return 1, '' end"));

  Redistributable redist;
  EXPECT_EQ(redist.kind(), ElementKindRedistributable);
  EXPECT_EQ(redist.platforms(), 48);
  EXPECT_FALSE(redist.isWebInstaller());
  // The result is the size of the list after the call: empty text is ignored and duplicates are
  // kept, hence 1, 1, 2.
  EXPECT_EQ(redist.addDependency(u"A"), 1u);
  EXPECT_EQ(redist.addDependency(u""), 1u);
  EXPECT_EQ(redist.addDependency(u"A"), 2u);
  EXPECT_EQ(redist.addSupersede(u"Old"), 1u);
  EXPECT_EQ(redist.addSupersede(u""), 1u);
  const Scriptable& redistAsScriptable = redist;
  EXPECT_EQ(redistAsScriptable.dependencyCount(), 2u);
  EXPECT_EQ(redistAsScriptable.dependency(1), CowString(u"A"));
  EXPECT_EQ(redist.supersede(0), CowString(u"Old"));
  EXPECT_EQ(checks.count(), 1);
  EXPECT_EQ(redist.dependency(2), CowString());
  EXPECT_EQ(redist.supersede(1), CowString());
  // The count accumulates: one from the requirement and one for each of the two bad indexes above.
  EXPECT_EQ(checks.count(), 3);

  // The short display name falls back to the prompt, then to the name.
  redist.setName(u"vcrt");
  EXPECT_EQ(redist.shortDisplayName(), CowString(u"vcrt"));
  redist.setPrompt(u"Visual runtime");
  EXPECT_EQ(redist.shortDisplayName(), CowString(u"Visual runtime"));
  redist.setShortName(u"VC");
  EXPECT_EQ(redist.shortDisplayName(), CowString(u"VC"));
}

}  // namespace

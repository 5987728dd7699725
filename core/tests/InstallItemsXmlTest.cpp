/*
 * Checks the XML form of the install items by writing them to memory, comparing the exact text and
 * reading it back. writeDocument() runs a writer over a byte vector, and parse() feeds a document
 * to a callback for each start tag; the other helpers build on these two. Round trips are judged
 * by writing the item that was read and comparing the two texts, so a value lost on the way in
 * shows up as a difference. Other tests feed single hand-written elements to the readers to pin
 * what is refused, what falls back to a default and which attribute wins.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/documents/InstallItemsXml.h"
#include "core/model/Feature.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;

// Stands at the start of written documents, so it begins each expected text and is also put before
// the hand-written elements.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Runs the body between begin() and finish(), so the body writes only elements. The byte vector is
// declared before the stream that fills it and is read only after finish(). A failed finish is
// reported with EXPECT, because ASSERT cannot be used in a function that returns a value; the text
// so far is still returned.
template <typename WriteBody>
std::string writeDocument(WriteBody body) {
  std::vector<std::uint8_t> bytes;
  zelutils::MemoryByteStream stream(bytes);
  zelutils::XmlWriter writer;
  writer.begin(stream, false);
  body(writer);
  EXPECT_TRUE(writer.finish());
  return std::string(bytes.begin(), bytes.end());
}

// Hands every element's attributes to a function; stops the parse when it
// refuses.
template <typename OnStart>
class StartHandler : public zelutils::XmlHandler {
 public:
  explicit StartHandler(OnStart onStart) : onStart_(onStart) {}
  // The result of the callback is passed straight on, so returning false from it is how a reader's
  // refusal ends the parse.
  bool startElement(const XmlRange& name, const XmlAttributes& attributes,
                    const CowString&) override {
    return onStart_(name, attributes);
  }
  // End tags are accepted without telling the callback. A callback that cares about nesting has to
  // work from the order of the start tags alone, as readItems() does.
  bool endElement(const XmlRange&) override { return true; }

 private:
  OnStart onStart_;
};

// False means that the document could not be opened, that parsing failed or that the callback
// refused; the caller cannot tell these apart. The callback is copied into the handler, so it must
// keep its results in variables captured by reference.
template <typename OnStart>
bool parse(std::string_view document, OnStart onStart) {
  zelutils::XmlReader reader;
  StartHandler<OnStart> handler(onStart);
  return reader.open(document.data(), document.size()) && reader.parse(handler);
}

// The attributes of the document's first element.
XmlAttributes attributesOf(const std::string& document) {
  XmlAttributes first;
  bool seen = false;
  // The callback always returns true, so the whole document is parsed and a fault after the first
  // element still fails the test.
  EXPECT_TRUE(parse(document, [&](const XmlRange&, const XmlAttributes& attributes) {
    // The attributes are copied out, because the reader that supplies them is local to parse() and
    // gone when it returns.
    if (!seen) first = attributes;
    seen = true;
    return true;
  }));
  return first;
}

// The feature's items as the readers of the documents take them in: each item
// element read into a new item; associations, extensions and sites collect
// what nests inside them.
bool readItems(std::string_view document, Feature& feature) {
  // Each pointer stays on the element most recently opened, and nested items attach to it. They
  // start out null, so a document must open a FileAssociation before a FileExtension, a
  // FileExtension before a FileAction, and a WebSite before an Application.
  std::shared_ptr<FileAssociation> association;
  std::shared_ptr<FileExtension> extension;
  std::shared_ptr<WebSite> site;
  return parse(document, [&](const XmlRange& name, const XmlAttributes& attributes) {
    if (name.equals("Shortcut")) {
      auto shortcut = std::make_shared<Shortcut>();
      // The item is added only if reading it succeeded. Either failure returns false and stops the
      // parse, leaving the items added earlier in the feature.
      return readShortcut(attributes, *shortcut) && feature.addShortcut(shortcut);
    }
    if (name.equals("EnvironmentVar")) {
      auto variable = std::make_shared<EnvironmentVar>();
      return readEnvironmentVar(attributes, *variable) && feature.addEnvironmentVar(variable);
    }
    if (name.equals("FeatureScript")) {
      auto script = std::make_shared<FeatureScript>();
      return readFeatureScript(attributes, *script) && feature.addFeatureScript(script);
    }
    if (name.equals("FileAssociation")) {
      association = std::make_shared<FileAssociation>();
      // The association joins the feature before its extensions have been read. They still arrive
      // there, because the feature and the local pointer refer to the same object.
      return readFileAssociation(attributes, *association) &&
             feature.addFileAssociation(association);
    }
    if (name.equals("FileExtension")) {
      extension = std::make_shared<FileExtension>();
      return readFileExtension(attributes, *extension) && association->addExtension(extension);
    }
    // An action has no object of its own: it is stored directly in the current extension.
    if (name.equals("FileAction")) return readFileAction(attributes, *extension);
    if (name.equals("AppPool")) {
      auto pool = std::make_shared<AppPool>();
      return readAppPool(attributes, *pool) && feature.iisContent().addAppPool(pool);
    }
    if (name.equals("WebSite")) {
      site = std::make_shared<WebSite>();
      return readWebSite(attributes, *site) && feature.iisContent().addWebSite(site);
    }
    if (name.equals("Application")) {
      auto application = std::make_shared<Application>();
      // Applications go to the latest site, not to the feature, in the same way as extensions go
      // to their association.
      return readApplication(attributes, *application) && site->addApplication(application);
    }
    // Grouping elements such as Shortcuts or AppPools, and the root, hold nothing to read and are
    // passed over.
    return true;
  });
}

// The order of these calls fixes the order of the groups in the document, which the expected texts
// rely on. Each function writes its own grouping element, even when the group is empty.
std::string writeItems(const Feature& feature) {
  return writeDocument([&](zelutils::XmlWriter& writer) {
    writer.startElement("Feature");
    writeShortcuts(writer, feature);
    writeEnvironmentVars(writer, feature);
    writeFileAssociations(writer, feature);
    writeFeatureScripts(writer, feature);
    writeIis(writer, feature.iisContent());
    writer.endElement("Feature");
  });
}

// Most kinds of item appear twice, once filled in and once left at its defaults, so the text shows
// both which attributes exist and which are left out when they hold nothing special.
TEST(InstallItemsXmlTest, ItemsWriteTheirAttributesAndReadBack) {
  Feature feature;
  auto shortcut = std::make_shared<Shortcut>();
  ASSERT_TRUE(shortcut->setName(u"Tool"));
  shortcut->setLinkPos(ShortcutMenuPrograms);
  shortcut->setLinkedTo(u"<TARGETDIR>\\tool.exe");
  shortcut->setFolderName(u"Korvan");
  shortcut->setIconPath(u"tool.ico");
  // A negative index is an ordinary value here and must be written; only the default of the
  // shortcut, 0, is left out.
  shortcut->setIconIndex(-3);
  ASSERT_TRUE(feature.addShortcut(shortcut));
  // With only a name set, the shortcut writes LinkPos and an empty LinkedTo but no folder, icon
  // path or icon index.
  auto plainShortcut = std::make_shared<Shortcut>();
  ASSERT_TRUE(plainShortcut->setName(u"Plain"));
  ASSERT_TRUE(feature.addShortcut(plainShortcut));

  auto variable = std::make_shared<EnvironmentVar>();
  variable->setName(u"PATH");
  variable->setValue(u"<TARGETDIR>\\bin");
  variable->setType(EnvironmentVarUser);
  variable->setAddMode(EnvironmentVarCreate);
  variable->setPlacement(EnvironmentVarPrefix);
  variable->setRemoveOnUninstall(false);
  variable->setWasPresent(EnvironmentVarWasPresentNo);
  variable->setRemoveTrailingSlash(true);
  ASSERT_TRUE(feature.addEnvironmentVar(variable));
  // A variable left at its defaults writes no Type, AddMode, Placement or WasPresent, but both of
  // its Yes/No flags are still written.
  ASSERT_TRUE(feature.addEnvironmentVar(std::make_shared<EnvironmentVar>()));

  auto association = std::make_shared<FileAssociation>();
  association->setProgId(u"Korvan.Job");
  association->setDescription(u"Job file");
  association->setIconPath(u"job.ico");
  association->setIconIndex(1);
  auto extension = std::make_shared<FileExtension>();
  extension->setName(u".job");
  extension->setCommand(u"field.exe");
  extension->setExpAssReset(FileExtensionResetNone);
  // Print is set before Open, yet the document lists "open" first: actions are not written in the
  // order in which they were set.
  ASSERT_TRUE(extension->setAction(FileVerbPrint, u"/p \"%1\""));
  ASSERT_TRUE(extension->setAction(FileVerbOpen, u"\"%1\""));
  ASSERT_TRUE(association->addExtension(extension));
  // An extension without actions is written as one closed element, with no empty FileActions group
  // inside it.
  ASSERT_TRUE(association->addExtension(std::make_shared<FileExtension>()));
  ASSERT_TRUE(feature.addFileAssociation(association));
  // Its icon index stays at -1 and is left out, while the empty IconPath is written. This differs
  // from a shortcut, which leaves out both.
  ASSERT_TRUE(feature.addFileAssociation(std::make_shared<FileAssociation>()));

  auto script = std::make_shared<FeatureScript>();
  script->setName(u"cleanup");
  script->setExecutionTime(FeatureScriptOnUninstall);
  script->setScript(u"function exec() return 1 end");
  ASSERT_TRUE(feature.addFeatureScript(script));

  auto pool = std::make_shared<AppPool>();
  pool->setName(u"Pool");
  pool->setDotNetVersion(u"v2.0");
  pool->setQueueLength(100);
  pool->setManagedMode(AppPoolClassic);
  pool->setEnable32(false);
  pool->setIdentity(AppPoolLocalSystem);
  pool->setIdleTimeout(5);
  pool->setMaxProcesses(2);
  ASSERT_TRUE(feature.iisContent().addAppPool(pool));
  auto site = std::make_shared<WebSite>();
  site->setName(u"Site");
  site->setPort(8080);
  site->setSiteNumber(3);
  auto application = std::make_shared<Application>();
  application->setName(u"App");
  application->setSourcePath(u"<TARGETDIR>\\web");
  application->setAppPool(u"Pool");
  ASSERT_TRUE(site->addApplication(application));
  ASSERT_TRUE(feature.iisContent().addWebSite(site));
  // A new site writes port 80 and site number 0 and, having no applications, no Applications
  // group.
  ASSERT_TRUE(feature.iisContent().addWebSite(std::make_shared<WebSite>()));

  const std::string written = writeItems(feature);
  // The whole text is compared, so attribute order, the indent of one space per level and the
  // escapes all count. The path <TARGETDIR> is written as &lt;TARGETDIR&gt;, and a quote inside a
  // value as &quot;.
  EXPECT_EQ(written,
            std::string(kDeclaration) +
                "<Feature>\n"
                " <Shortcuts>\n"
                "  <Shortcut Name=\"Tool\" LinkPos=\"MenuPrograms\" "
                "LinkedTo=\"&lt;TARGETDIR&gt;\\tool.exe\" FolderName=\"Korvan\" "
                "IconPath=\"tool.ico\" IconIndex=\"-3\"/>\n"
                "  <Shortcut Name=\"Plain\" LinkPos=\"Desktop\" LinkedTo=\"\"/>\n"
                " </Shortcuts>\n"
                " <EnvironmentVars>\n"
                "  <EnvironmentVar Name=\"PATH\" Value=\"&lt;TARGETDIR&gt;\\bin\" Type=\"User\" "
                "AddMode=\"Create\" Placement=\"Prefix\" RemoveOnUninst=\"No\" WasPresent=\"No\" "
                "RemoveTrailingSlash=\"Yes\"/>\n"
                "  <EnvironmentVar Name=\"\" Value=\"\" RemoveOnUninst=\"Yes\" "
                "RemoveTrailingSlash=\"No\"/>\n"
                " </EnvironmentVars>\n"
                " <FileAssociations>\n"
                "  <FileAssociation ProgId=\"Korvan.Job\" Description=\"Job file\" "
                "IconPath=\"job.ico\" IconIndex=\"1\">\n"
                "   <FileExtensions>\n"
                "    <FileExtension Name=\".job\" Command=\"field.exe\" ExpAssReset=\"None\">\n"
                "     <FileActions>\n"
                "      <FileAction Type=\"open\" Arguments=\"&quot;%1&quot;\"/>\n"
                "      <FileAction Type=\"print\" Arguments=\"/p &quot;%1&quot;\"/>\n"
                "     </FileActions>\n"
                "    </FileExtension>\n"
                "    <FileExtension Name=\"\" Command=\"\" ExpAssReset=\"RemoveAll\"/>\n"
                "   </FileExtensions>\n"
                "  </FileAssociation>\n"
                "  <FileAssociation ProgId=\"\" Description=\"\" IconPath=\"\"/>\n"
                " </FileAssociations>\n"
                " <FeatureScripts>\n"
                "  <FeatureScript Name=\"cleanup\" ExecutionTime=\"onUninstall\" "
                "Script=\"function exec() return 1 end\"/>\n"
                " </FeatureScripts>\n"
                " <InternetInformationServices>\n"
                "  <AppPools>\n"
                "   <AppPool Name=\"Pool\" DotNETVersion=\"v2.0\" QueueLength=\"100\" "
                "ManagedMode=\"Classic\" Enable32=\"No\" Identity=\"LocalSystem\" "
                "IdleTimeout=\"5\" MaxProcesses=\"2\"/>\n"
                "  </AppPools>\n"
                "  <WebSites>\n"
                "   <WebSite Name=\"Site\" Port=\"8080\" SiteNumber=\"3\">\n"
                "    <Applications>\n"
                "     <Application Name=\"App\" SourcePath=\"&lt;TARGETDIR&gt;\\web\" "
                "AppPool=\"Pool\"/>\n"
                "    </Applications>\n"
                "   </WebSite>\n"
                "   <WebSite Name=\"\" Port=\"80\" SiteNumber=\"0\"/>\n"
                "  </WebSites>\n"
                " </InternetInformationServices>\n"
                "</Feature>\n");

  Feature back;
  ASSERT_TRUE(readItems(written, back));
  // Equal text means that everything that is written was also read. Values left out of the text
  // cannot be checked this way, which is why some getters are called below.
  EXPECT_EQ(writeItems(back), written);
  EXPECT_FALSE(back.environmentVar(0)->removeOnUninstall());
  EXPECT_TRUE(back.environmentVar(1)->removeOnUninstall());
  // No icon index was written for these two items, so each must come back with the default of its
  // own type.
  EXPECT_EQ(back.shortcut(1)->iconIndex(), 0);
  EXPECT_EQ(back.fileAssociation(1)->iconIndex(), -1);

  // An empty feature writes its grouping elements only.
  EXPECT_EQ(writeItems(Feature()), std::string(kDeclaration) +
                                       "<Feature>\n <Shortcuts/>\n <EnvironmentVars/>\n"
                                       " <FileAssociations/>\n <FeatureScripts/>\n"
                                       " <InternetInformationServices/>\n</Feature>\n");
}

// An attribute can be required to exist without needing a value: Link="" is accepted on a banner,
// but leaving Link out is not. A shortcut needs a name that is not empty and a LinkPos, while
// LinkedTo may be absent.
TEST(InstallItemsXmlTest, ReadersRefuseWhatTheFormatRequires) {
  struct Case {
    const char* element;
    bool accepted;
  };
  const Case cases[] = {
      {"<Shortcut Name=\"A\" LinkPos=\"Desktop\"/>", true},
      {"<Shortcut Name=\"A\"/>", false},
      {"<Shortcut Name=\"\" LinkPos=\"Desktop\"/>", false},
      {"<Shortcut LinkPos=\"Desktop\" LinkedTo=\"x\"/>", false},
      {"<FileAction Type=\"open\" Arguments=\"x\"/>", true},
      {"<FileAction Type=\"launch\" Arguments=\"x\"/>", true},
      {"<FileAction Type=\"open\"/>", false},
      {"<FileAction Arguments=\"x\"/>", false},
      {"<BannerElement BaseName=\"B\" Link=\"\"/>", true},
      {"<BannerElement BaseName=\"\" Link=\"\"/>", false},
      {"<BannerElement OrigPath=\"b.jpg\" Link=\"\"/>", false},
      {"<BannerElement BaseName=\"B\"/>", false},
      {"<BannerScreenElement Screen=\"PPC\" Available=\"Yes\" Format=\"Bmp\"/>", true},
      {"<BannerScreenElement Screen=\"PPC\" Available=\"Yes\"/>", false},
  };
  for (const Case& c : cases) {
    const std::string document = std::string(kDeclaration) + c.element + "\n";
    // The items are created anew for each row, so nothing stored by an accepted row can hide what
    // a refused one does.
    bool accepted = false;
    FileExtension extension;
    BannerElement banner;
    Shortcut shortcut;
    // The callback keeps the reader's answer in a variable and returns true, so a refused element
    // is not confused with a document that failed to parse.
    EXPECT_TRUE(parse(document, [&](const XmlRange& name, const XmlAttributes& attributes) {
      if (name.equals("Shortcut")) accepted = readShortcut(attributes, shortcut);
      if (name.equals("FileAction")) accepted = readFileAction(attributes, extension);
      if (name.equals("BannerElement")) accepted = readBanner(attributes, banner);
      if (name.equals("BannerScreenElement")) accepted = readBannerScreen(attributes, banner);
      return true;
    }));
    EXPECT_EQ(accepted, c.accepted) << c.element;
    // A refused reading stores nothing; an unknown verb stores nothing either.
    if (!c.accepted) {
      // A reader has to check all that it requires before it stores anything. In <Shortcut
      // Name="A"/> the name itself is good, but LinkPos is missing, so the name must stay empty.
      EXPECT_EQ(shortcut.name(), CowString()) << c.element;
      EXPECT_EQ(banner.baseName(), CowString()) << c.element;
    }
  }

  FileExtension extension;
  // True from readFileAction() does not mean that an action was added. "launch" is no known verb,
  // so the element is accepted and the extension stays empty, which keeps one odd verb from ending
  // the parse of a whole document.
  ASSERT_TRUE(readFileAction(
      attributesOf(std::string(kDeclaration) + "<FileAction Type=\"launch\" Arguments=\"x\"/>\n"),
      extension));
  EXPECT_TRUE(extension.actions().empty());
}

// RemoveOnUninst and RepInUpgrade set the same flag. When both are present, RemoveOnUninst
// decides, whether it comes first or second in the element.
TEST(InstallItemsXmlTest, EnvironmentFlagComesBackFromEitherName) {
  struct Case {
    const char* attributes;
    bool removeOnUninstall;
  };
  // The flag is true unless a "No" in any case turns it off, so an absent attribute and the word
  // "Maybe" both give true. In the last two rows the names disagree, and the result follows
  // RemoveOnUninst each time.
  const Case cases[] = {
      {"Name=\"A\"", true},
      {"RemoveOnUninst=\"No\"", false},
      {"RemoveOnUninst=\"no\"", false},
      {"RemoveOnUninst=\"Yes\"", true},
      {"RepInUpgrade=\"NO\"", false},
      {"RepInUpgrade=\"Maybe\"", true},
      {"RepInUpgrade=\"No\" RemoveOnUninst=\"Yes\"", true},
      {"RemoveOnUninst=\"No\" RepInUpgrade=\"Yes\"", false},
  };
  for (const Case& c : cases) {
    EnvironmentVar variable;
    ASSERT_TRUE(readEnvironmentVar(
        attributesOf(std::string(kDeclaration) + "<EnvironmentVar " + c.attributes + "/>\n"),
        variable));
    EXPECT_EQ(variable.removeOnUninstall(), c.removeOnUninstall) << c.attributes;
  }
}

// A number that cannot be used does not make the reader fail; the item keeps the value it was
// created with.
TEST(InstallItemsXmlTest, ItemsKeepDefaultsForAbsentOrUnparsableAttributes) {
  AppPool pool;
  ASSERT_TRUE(readAppPool(
      attributesOf(std::string(kDeclaration) + "<AppPool Name=\"P\" QueueLength=\"lots\" "
                                               "IdleTimeout=\"99999999999\" Enable32=\"yes\"/>\n"),
      pool));
  EXPECT_EQ(pool.name(), CowString(u"P"));
  // "lots" is not a number, so the default of 4000 stays.
  EXPECT_EQ(pool.queueLength(), 4000);
  // 99999999999 is larger than a 32-bit integer can hold (2147483647 at most). It must leave the
  // default of 20 and not a cut-off value.
  EXPECT_EQ(pool.idleTimeout(), 20);
  EXPECT_FALSE(pool.enable32());  // only exactly "Yes" is true
  // An absent Identity keeps the pool's own default. This is not the table's fallback, since an
  // unknown identity word reads as AppPoolNetworkService.
  EXPECT_EQ(pool.identity(), AppPoolApplicationPoolIdentity);
  EXPECT_TRUE(pool.flag());

  Application application;
  ASSERT_TRUE(readApplication(
      attributesOf(std::string(kDeclaration) + "<Application Name=\"A\" AppPool=\"P\"/>\n"),
      application));
  // Without a SourcePath the application points at the target directory placeholder, not at an
  // empty path.
  EXPECT_EQ(application.sourcePath(), CowString(u"<TARGETDIR>"));
}

TEST(InstallItemsXmlTest, CustomActionAttributesRoundTrip) {
  // writeCustomActionAttributes() writes attributes only, so the caller has to open the element
  // before the call and close it afterwards.
  const auto writeAction = [](const CustomAction& action) {
    return writeDocument([&](zelutils::XmlWriter& writer) {
      writer.startElement("CustomAction");
      writeCustomActionAttributes(writer, action);
      writer.endElement("CustomAction");
    });
  };
  CustomAction action;
  action.setName(u"Launch");
  action.setPrompt(u"Start the tool");
  // The types, the store location, the mask and the post install mode are all set to something
  // other than their defaults. A reader that skipped one of them would bring back the default, and
  // the second text would differ.
  action.setActionType(CustomActionLaunchExecutable);
  action.setInstallerType(CustomActionControllerOnly);
  action.setStoreLocation(CustomActionInstalledWithTheProduct);
  action.setExecutionMask(5);
  action.setCommand(u"<TARGETDIR>\\tool.exe");
  action.setParam(u"/quiet");
  action.setPostInstallMode(CustomActionShowChecked);
  action.setPostInstallText(u"Run the tool");
  const std::string written = writeAction(action);
  // Attributes that were never set here, such as FullInst, ReqSpace and Digest, are written all
  // the same; a custom action does not leave them out.
  EXPECT_EQ(written, std::string(kDeclaration) +
                         "<CustomAction Name=\"Launch\" Prompt=\"Start the tool\" "
                         "FullInst=\"Yes\" ReqSpace=\"0\" Digest=\"\" Timestamp=\"0\" "
                         "Version=\"\" ActionType=\"LaunchExecutable\" "
                         "InstallerType=\"ControllerOnly\" "
                         "StoreLocation=\"InstalledWithTheProduct\" ExecutionMask=\"5\" "
                         "Command=\"&lt;TARGETDIR&gt;\\tool.exe\" Param=\"/quiet\" "
                         "PostInstallMode=\"ShowChecked\" PostInstallText=\"Run the tool\"/>\n");
  CustomAction back;
  ASSERT_TRUE(readCustomAction(attributesOf(written), back));
  EXPECT_EQ(writeAction(back), written);

  // Absent attributes give the defaults of a new action.
  CustomAction sparse;
  ASSERT_TRUE(readCustomAction(
      attributesOf(std::string(kDeclaration) + "<CustomAction Name=\"S\"/>\n"), sparse));
  EXPECT_EQ(sparse.actionType(), CustomActionRunScript);
  // Absence must not be treated as an unknown word: the table would turn that into
  // CustomActionInstalledWithTheProduct, while a new action starts at CustomActionInsideInstaller.
  EXPECT_EQ(sparse.storeLocation(), CustomActionInsideInstaller);
  EXPECT_EQ(sparse.executionMask(), 15);
}

// The banner gets one available screen with the default format and one with a format of its own,
// so both kinds have to survive the round trip.
TEST(InstallItemsXmlTest, BannersRoundTrip) {
  const auto writeOne = [](const BannerElement& banner, bool omitOrigPath) {
    return writeDocument(
        [&](zelutils::XmlWriter& writer) { writeBanner(writer, banner, omitOrigPath); });
  };
  BannerElement banner;
  banner.setOrigPath(u"art\\b.jpg");
  banner.setBaseName(u"B");
  banner.setLink(u"https://example.invalid");
  banner.setAvailable(ScreenQvga, true);
  banner.setAvailable(ScreenPc, true);
  banner.setFormat(ScreenPc, BannerBmp);
  const std::string written = writeOne(banner, false);
  // All four screens are written in a fixed order, including those that are not available, and
  // each carries a format. ScreenPc appears under the word "IC".
  EXPECT_EQ(written,
            std::string(kDeclaration) +
                "<BannerElement OrigPath=\"art\\b.jpg\" BaseName=\"B\" "
                "Link=\"https://example.invalid\">\n"
                " <BannerScreenElement Screen=\"QVGA\" Available=\"Yes\" Format=\"Jpeg\"/>\n"
                " <BannerScreenElement Screen=\"PPC\" Available=\"No\" Format=\"Jpeg\"/>\n"
                " <BannerScreenElement Screen=\"PPC_Wide\" Available=\"No\" Format=\"Jpeg\"/>\n"
                " <BannerScreenElement Screen=\"IC\" Available=\"Yes\" Format=\"Bmp\"/>\n"
                "</BannerElement>\n");

  BannerElement back;
  // The banner's own element comes first and the screens follow, all read into the same banner.
  // Any element other than BannerElement is taken to be a screen, which holds because this
  // document contains nothing else.
  ASSERT_TRUE(parse(written, [&](const XmlRange& name, const XmlAttributes& attributes) {
    if (name.equals("BannerElement")) return readBanner(attributes, back);
    return readBannerScreen(attributes, back);
  }));
  EXPECT_EQ(writeOne(back, false), written);
  // The omit flag drops the attribute itself, name included, and does not write it with an empty
  // value.
  EXPECT_EQ(writeOne(back, true).find("OrigPath"), std::string::npos);
}

}  // namespace

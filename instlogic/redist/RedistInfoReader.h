// Reads the redistributables' catalogue package ("ExtraData/Redist/RedistInfo")
// as the feature package reader walks it. The package holds the folder
// "Redistributables", which switches the reader on; every folder after it is
// one redistributable, named after the folder, holding its check script
// "Check.lua" (UTF-16LE, any case of the name); the document
// "RedistInfo.xml" (UTF-8) describes the redistributables:
//
//   <Redistributable Name="A" FullName="Runtime A" ShortName="A"
//                    IsWebInstaller="No" TargetPlatforms="Wm6,Ce6">
//     <Dependency>B</Dependency>
//     <Supersede>OldA</Supersede>
//   </Redistributable>
//
// A redistributable's name becomes a folder below the temporary folder, which
// is deleted with everything in it after the set-up, so a folder name that is
// not one plain name ("..", "a/b", "<TEMP>") is refused. Any refusal stops the
// reading; the entries read before it stay in the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/model/Scriptable.h"
#include "instlogic/package/PackageItemSink.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The redistributables by name.
using RedistributableCatalogue =
    std::map<zelutils::CowString, std::shared_ptr<core::Redistributable>>;

class RedistInfoReader final : public PackageItemSink, private zelutils::XmlHandler {
 public:
  // A collected file ("RedistInfo.xml", a "Check.lua") larger than this is
  // refused like a damaged package.
  static constexpr std::size_t kMaxCollectedBytes = 4 * 1024 * 1024;

  // Entries go into the catalogue, which outlives the reader.
  explicit RedistInfoReader(RedistributableCatalogue& catalogue) : catalogue_(catalogue) {}

  bool createFolder(core::FolderNode& node, const zelutils::CowString& targetPath) override;
  bool beginFile(core::FileNode& node, const zelutils::CowString& targetPath) override;
  bool writeFile(std::uint32_t count, const std::uint8_t* bytes) override;
  bool endFile() override;

 private:
  enum class Collecting { Nothing, Document, CheckScript };

  bool readDocument();
  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const zelutils::CowString& text) override;
  bool endElement(const zelutils::XmlRange& name) override;

  RedistributableCatalogue& catalogue_;
  bool switchedOn_ = false;
  // The folders met after the switch; the document describes only these.
  std::set<zelutils::CowString> folders_;
  std::shared_ptr<core::Redistributable> current_;
  Collecting collecting_ = Collecting::Nothing;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace instlogic

#include "tools/packer/ProductPacker.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/CustomAction.h"
#include "core/Feature.h"
#include "core/InstallData.h"
#include "core/InstallDataWriter.h"
#include "core/InstallerConfiguration.h"
#include "core/Platforms.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/payload/PackageStreams.h"
#include "instlogic/payload/PackageWriter.h"
#include "instlogic/payload/PayloadFormat.h"
#include "platform/PathText.h"
#include "shim/kernel/CodePages.h"
#include "tools/packaging/Compression.h"
#include "tools/packaging/PackageBuilder.h"
#include "zelutils/formats/Digests.h"
#include "zelutils/zeltext/TextUtils.h"

namespace packer {

namespace fs = std::filesystem;
using packaging::Bytes;
using zelutils::CowString;

namespace {

constexpr std::int64_t kFileTimeEpochOffset = 11644473600;  // 1601 to 1970
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;

// A refusal: its text is the one message the packer prints.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

CowString text(const std::string& utf8) {
  const std::u16string wide = shim::fromUtf8(utf8);
  return CowString(wide.c_str(), static_cast<int>(wide.size()));
}

std::string utf8(const CowString& value) { return shim::toUtf8(value.view()); }

Bytes readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Refusal(path.string() + ": cannot be read");
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Refusal(path.string() + ": cannot be read");
  return bytes;
}

CowString sha1Hex(std::span<const std::uint8_t> bytes) {
  zelutils::Sha1 sha;
  sha.update(bytes.size(), bytes.data());
  CowString hex;
  sha.hexDigest(hex);
  return hex;
}

// The folder's entries sorted by name, so that packing does not depend on
// the host's directory order.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

bool sameNameNoCase(const CowString& a, const CowString& b) {
  return zelutils::compareNoCase(a, b) == 0;
}

std::shared_ptr<core::Feature> subFeatureNamed(const core::Feature& parent, const CowString& name) {
  for (unsigned i = 0; i < parent.subFeatureCount(); ++i) {
    std::shared_ptr<core::Feature> child = parent.subFeature(i);
    if (child && sameNameNoCase(child->name(), name)) return child;
  }
  return nullptr;
}

// One package to write: the element and the folders of its top level.
struct PackageSource {
  std::shared_ptr<core::ContentElement> element;
  std::shared_ptr<core::Feature> feature;  // null for a custom action
  CowString entryName;
  std::vector<fs::path> topLevelFolders;
};

struct ManifestLine {
  std::string entry;
  std::string path;
  std::uint64_t size;
  std::string sha1;
};

class Packer {
 public:
  explicit Packer(const PackOptions& options) : options_(options) {}

  void pack() {
    refuseSetupName();
    readDocuments();
    collectPackages();
    if (!fs::is_regular_file(options_.setupProgram))
      throw Refusal(options_.setupProgram.string() + ": no setup program");
    const Bytes program = readHostFile(options_.setupProgram);
    buildPayload(program);
    writeOutputs(program);
  }

 private:
  void refuseSetupName() const {
    const CowString stem = text(options_.output.stem().string());
    if (sameNameNoCase(stem, u"setup")) {
      throw Refusal(options_.output.filename().string() +
                    ": an installer named \"setup\" ends at once outside an installer data "
                    "folder; choose another name");
    }
  }

  void readDocuments() {
    const fs::path dataPath = options_.productFolder / "data.xml";
    if (!fs::is_regular_file(dataPath)) throw Refusal(dataPath.string() + ": no data.xml");
    const Bytes data = readHostFile(dataPath);
    if (!document_.parse(data))
      throw Refusal(dataPath.string() + ": the install-data document is refused");

    const fs::path infoPath = options_.productFolder / "installer-info.xml";
    if (!fs::is_regular_file(infoPath))
      throw Refusal(infoPath.string() + ": no installer-info.xml");
    installerInfo_ = readHostFile(infoPath);
    core::InstallerConfiguration configuration;
    if (!core::readInstallerInfo(configuration, installerInfo_))
      throw Refusal(infoPath.string() + ": the installer information is refused");
  }

  void collectPackages() {
    const std::shared_ptr<core::Feature> root = document_.root();
    for (const fs::directory_entry& entry : sortedEntries(options_.productFolder)) {
      if (!entry.is_directory()) continue;
      const CowString name = text(entry.path().filename().string());
      if (name == u"CustomAction") {
        collectCustomActions(entry.path());
        continue;
      }
      std::shared_ptr<core::Feature> category;
      if (name == u"Feature" || name == u"ExtraData") category = subFeatureNamed(*root, name);
      if (!category)
        throw Refusal(entry.path().string() + ": a package folder without its element");
      collectBelow(*category, entry.path(), /*isCategory=*/true);
    }
  }

  void collectCustomActions(const fs::path& folder) {
    for (const fs::directory_entry& entry : sortedEntries(folder)) {
      const CowString name = text(entry.path().filename().string());
      std::shared_ptr<core::CustomAction> action;
      for (int i = 0; i < document_.customActionCount(); ++i) {
        std::shared_ptr<core::CustomAction> candidate = document_.customAction(i);
        if (candidate && candidate->fullName() == name) action = candidate;
      }
      if (!action || !entry.is_directory())
        throw Refusal(entry.path().string() + ": a package folder without its element");
      PackageSource source{action, nullptr, u"CustomAction/" + action->fullName(), {}};
      for (const fs::directory_entry& sub : sortedEntries(entry.path())) addTopLevel(source, sub);
      if (!source.topLevelFolders.empty()) packages_.push_back(std::move(source));
    }
  }

  // The folder of a feature (or of a category, which has no package): each
  // sub-folder is a sub-element's folder or a top-level folder of the
  // feature's package.
  void collectBelow(core::Feature& feature, const fs::path& folder, bool isCategory) {
    PackageSource source{
        feature.shared_from_this(), feature.shared_from_this(), feature.fullName(), {}};
    std::map<core::Feature*, fs::path> seen;
    for (const fs::directory_entry& entry : sortedEntries(folder)) {
      const CowString name = text(entry.path().filename().string());
      std::shared_ptr<core::Feature> child =
          entry.is_directory() ? subFeatureNamed(feature, name) : nullptr;
      if (child) {
        if (instlogic::isLocationVariableName(name) || isTopLevelNamed(feature, name)) {
          throw Refusal(entry.path().string() +
                        ": the name is both a content folder and a sub-element");
        }
        if (!seen.emplace(child.get(), entry.path()).second) {
          throw Refusal(entry.path().string() + ": two folders for the sub-element " +
                        utf8(child->name()));
        }
        collectBelow(*child, entry.path(), false);
        continue;
      }
      if (isCategory)
        throw Refusal(entry.path().string() + ": a package folder without its element");
      addTopLevel(source, entry);
    }
    if (!source.topLevelFolders.empty()) packages_.push_back(std::move(source));
  }

  static bool isTopLevelNamed(const core::ContentElement& element, const CowString& name) {
    for (unsigned i = 0; i < element.folderCount(); ++i) {
      if (sameNameNoCase(element.folder(i)->name(), name)) return true;
    }
    return false;
  }

  static void addTopLevel(PackageSource& source, const fs::directory_entry& entry) {
    if (!entry.is_directory()) {
      throw Refusal(entry.path().string() +
                    ": a file beside the top-level folders of a package; files belong in a "
                    "folder such as <TARGETDIR>");
    }
    const CowString name = text(entry.path().filename().string());
    if (!instlogic::isTopLevelPackageName(name))
      throw Refusal(entry.path().string() + ": a name the device cannot hold");
    source.topLevelFolders.push_back(entry.path());
  }

  std::uint64_t fileTimeOf(const fs::path& path) const {
    std::int64_t seconds = 0;
    if (options_.fileTime) {
      seconds = *options_.fileTime;
    } else {
      const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(path));
      seconds =
          std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()).count();
    }
    return static_cast<std::uint64_t>((seconds + kFileTimeEpochOffset) * kFileTimeTicksPerSecond);
  }

  // Adds the host folder's tree below both the package and the content tree.
  void addTree(const PackageSource& source, packaging::PackageBuilder& builder,
               packaging::PackageBuilder::NodeId packageNode, core::FolderNode& contentNode,
               const core::ContentNode* authored, const fs::path& folder,
               const std::string& packagePath, std::uint64_t& newest) {
    for (const fs::directory_entry& entry : sortedEntries(folder)) {
      const std::string hostName = entry.path().filename().string();
      const CowString name = text(hostName);
      if (!instlogic::isPlainPackageName(name) || utf8(name) != hostName)
        throw Refusal(entry.path().string() + ": a name the device cannot hold");
      const core::ContentNode* authoredChild = nullptr;
      if (authored && !authored->isFile()) {
        const int index = authored->findChild(name);
        if (index >= 0) authoredChild = authored->child(static_cast<unsigned>(index)).get();
      }
      const std::string path = packagePath + "/" + hostName;
      if (entry.is_directory()) {
        auto childFolder = std::make_shared<core::FolderNode>(name);
        if (authoredChild && !authoredChild->isFile())
          childFolder->setFlags(authoredChild->flags());
        contentNode.addChild(childFolder);
        const auto node = builder.folder(packageNode, name, childFolder->flags());
        addTree(source, builder, node, *childFolder, authoredChild, entry.path(), path, newest);
      } else if (entry.is_regular_file()) {
        auto file = std::make_shared<core::FileNode>(name);
        if (authoredChild && authoredChild->isFile()) file->setFlags(authoredChild->flags());
        const std::uint64_t time = fileTimeOf(entry.path());
        file->setFileTime(time);
        newest = std::max(newest, time);
        contentNode.addChild(file);
        const Bytes content = readHostFile(entry.path());
        manifest_.push_back({utf8(source.entryName), path, content.size(), utf8(sha1Hex(content))});
        builder.file(packageNode, name, content, {file->flags(), time, 0});
      } else {
        throw Refusal(entry.path().string() + ": neither a file nor a folder");
      }
    }
  }

  // The package's stored bytes; sets the element's content tree and the
  // fields the installer checks the package by.
  Bytes packPackage(const PackageSource& source, std::uint64_t& fileBytes) {
    core::ContentElement& element = *source.element;
    const std::shared_ptr<core::FolderNode> authored =
        std::dynamic_pointer_cast<core::FolderNode>(element.contentRoot()->clone());
    packaging::PackageBuilder builder;
    element.clearFolders();
    std::uint64_t newest = 0;
    for (const fs::path& folder : source.topLevelFolders) {
      const CowString name = text(folder.filename().string());
      auto top = std::make_shared<core::FolderNode>(name);
      const core::ContentNode* authoredTop = nullptr;
      const int index = authored ? authored->findChild(name) : -1;
      if (index >= 0) {
        authoredTop = authored->child(static_cast<unsigned>(index)).get();
        top->setFlags(authoredTop->flags());
      }
      element.addFolder(top);
      const auto node = builder.folder(packaging::PackageBuilder::kTopLevel, name, top->flags());
      addTree(source, builder, node, *top, authoredTop, folder, folder.filename().string(), newest);
    }
    if (source.feature) builder.blocksOf(*source.feature);

    const Bytes stored = packaging::lzmaCompress(builder.build());
    fileBytes = builder.fileBytes();
    element.setReqSpace(static_cast<std::int64_t>(fileBytes));
    element.setCompressedSize(static_cast<std::int64_t>(stored.size()));
    element.setDigest(sha1Hex(stored));
    const std::int64_t newestSeconds =
        newest == 0
            ? 0
            : static_cast<std::int64_t>(newest) / kFileTimeTicksPerSecond - kFileTimeEpochOffset;
    element.setTimestamp(zelutils::TimeValue::fromSeconds(newestSeconds));
    return stored;
  }

  void addEntry(instlogic::PackageWriter& writer, const CowString& name, std::uint32_t kind,
                const Bytes& stored, std::uint64_t size) {
    instlogic::MemoryInputStream input(stored);
    int error = 0;
    if (!writer.addEntry(name, kind, input, size, error))
      throw Refusal("the entry " + utf8(name) + " cannot be written (" + std::to_string(error) +
                    ")");
  }

  void buildPayload(const Bytes& program) {
    struct Packed {
      CowString name;
      Bytes stored;
      std::uint64_t size;
    };
    std::vector<Packed> packed;
    for (const PackageSource& source : packages_) {
      std::uint64_t fileBytes = 0;
      Bytes stored = packPackage(source, fileBytes);
      packed.push_back({source.entryName, std::move(stored), fileBytes});
    }

    Bytes data;
    if (!core::writeInstallData(document_, data, false, platform::relativePath))
      throw Refusal("the install-data document cannot be written");

    const std::uint64_t dataOffset = options_.kires ? 0 : program.size();
    packaging::VectorOutputStream output(payload_);
    instlogic::PackageWriter writer(nullptr, output, dataOffset);
    addEntry(writer, u"Data", instlogic::CompressionLzma, packaging::lzmaCompress(data),
             data.size());
    addEntry(writer, u"InstallerInfo", instlogic::CompressionStored, installerInfo_,
             installerInfo_.size());
    for (const Packed& entry : packed)
      addEntry(writer, entry.name, instlogic::CompressionLzma, entry.stored, entry.size);
    const Bytes programStored = packaging::lzmaCompress(program);
    for (int i = 0; i < document_.platformCount(); ++i) {
      const std::shared_ptr<core::PlatformSettings> platform = document_.platform(i);
      if (!platform || core::isWindowsPlatform(platform->id())) continue;
      addEntry(writer, CowString(u"DeviceInstaller_") + core::platformName(platform->id(), true),
               instlogic::CompressionLzma, programStored, program.size());
    }
    int error = 0;
    if (!writer.finish(error))
      throw Refusal("the payload cannot be written (" + std::to_string(error) + ")");
  }

  // Written under a temporary name; renamed by commit().
  fs::path writeTemporary(const fs::path& target,
                          const std::vector<std::span<const std::uint8_t>>& parts) {
    fs::path temporary = target;
    temporary += ".korvan-pack.tmp";
    temporaries_.push_back(temporary);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const auto& part : parts)
      out.write(reinterpret_cast<const char*>(part.data()),
                static_cast<std::streamsize>(part.size()));
    out.close();
    if (!out) throw Refusal(target.string() + ": cannot be written");
    return temporary;
  }

  void writeOutputs(const Bytes& program) {
    std::string manifest;
    for (const ManifestLine& line : manifest_) {
      manifest += line.entry + "\t" + line.path + "\t" + std::to_string(line.size) + "\t" +
                  line.sha1 + "\n";
    }
    const Bytes manifestBytes(manifest.begin(), manifest.end());
    fs::path manifestPath = options_.output;
    manifestPath += ".manifest";
    const fs::path kiresPath = options_.output.parent_path() / "setup.kires";

    std::vector<std::pair<fs::path, fs::path>> renames;
    if (options_.kires) {
      renames.emplace_back(writeTemporary(options_.output, {program}), options_.output);
      renames.emplace_back(writeTemporary(kiresPath, {payload_}), kiresPath);
    } else {
      renames.emplace_back(writeTemporary(options_.output, {program, payload_}), options_.output);
    }
    renames.emplace_back(writeTemporary(manifestPath, {manifestBytes}), manifestPath);
    fs::permissions(renames.front().first,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    for (const auto& [from, to] : renames) fs::rename(from, to);
    temporaries_.clear();
  }

 public:
  void removeTemporaries() {
    std::error_code ignored;
    for (const fs::path& path : temporaries_) fs::remove(path, ignored);
  }

 private:
  const PackOptions& options_;
  core::InstallData document_;
  Bytes installerInfo_;
  std::vector<PackageSource> packages_;
  std::vector<ManifestLine> manifest_;
  Bytes payload_;
  std::vector<fs::path> temporaries_;
};

}  // namespace

PackResult packProduct(const PackOptions& options) {
  Packer packer(options);
  try {
    packer.pack();
    return {true, {}};
  } catch (const Refusal& refusal) {
    packer.removeTemporaries();
    return {false, refusal.what()};
  } catch (const std::exception& error) {
    packer.removeTemporaries();
    return {false, error.what()};
  }
}

}  // namespace packer

/*
 * Writes a BackupInfo as the "info.xml" document and reads one back. The reader takes the elements
 * it knows by name at any depth and passes over others, so the nesting the writer produces is not
 * required. Version 0 stands for "not given", which is how a document without a "BackupVersion" is
 * refused.
 */
#include "instlogic/backup/BackupInfo.h"

#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {
namespace {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;

class BackupInfoReader final : public zelutils::XmlHandler {
 public:
  explicit BackupInfoReader(BackupInfo& info) : info_(info) {}

  bool startElement(const XmlRange& name, const XmlAttributes&, const CowString& text) override {
    if (name.equals("BackupVersion")) {
      std::int32_t version = 0;
      zelutils::parseInt(text.c_str(), version);
      info_.backupVersion = version;
    } else if (name.equals("ProgramVersion")) {
      // False ends the parse, and readBackupInfo then fails.
      return info_.programVersion.parse(text);
    } else if (name.equals("Feature")) {
      info_.features.push_back(text);
    }
    return true;
  }

  bool endElement(const XmlRange&) override { return true; }

 private:
  BackupInfo& info_;
};

void writeTextElement(zelutils::XmlWriter& writer, const char* name, const CowString& text) {
  writer.startElement(name);
  writer.text(text);
  writer.endElement(name);
}

}  // namespace

bool writeBackupInfo(const BackupInfo& info, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  zelutils::MemoryByteStream stream(bytes);
  zelutils::XmlWriter writer;
  writer.begin(stream, true);
  writer.startElement("info");
  writeTextElement(writer, "BackupVersion", zelutils::formatInt(info.backupVersion));
  writeTextElement(writer, "ProgramVersion", info.programVersion.toString());
  writer.startElement("Features");
  for (const CowString& feature : info.features) writeTextElement(writer, "Feature", feature);
  writer.endElement("Features");
  writer.endElement("info");
  return writer.finish();
}

bool readBackupInfo(std::span<const std::uint8_t> bytes, BackupInfo& info) {
  // The reader appends features, so those of an earlier read must go first. After a failure info
  // may hold the part read before the error.
  info = BackupInfo();
  zelutils::XmlReader reader;
  if (!reader.open(bytes.data(), bytes.size())) return false;
  BackupInfoReader handler(info);
  return reader.parse(handler) && info.backupVersion != 0;
}

}  // namespace instlogic

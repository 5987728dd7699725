/*
 * Collects the paths of files named in two kinds of lists read from a device: a line-based UTF-16
 * unload list and an XML provisioning document. Each has a read function that loads the file
 * through the platform access and a parse function that works on bytes alone. Both append to the
 * caller's vector and never clear it, so several lists can be gathered into one, and names found
 * before damaged input stay in it.
 */
#include "instlogic/uninstall/DeviceFileLists.h"

#include <string>
#include <string_view>

#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {
namespace {

using zelutils::CowString;

CowString textOf(std::u16string_view text) {
  return CowString(text.data(), static_cast<int>(text.size()));
}

std::u16string utf16LittleEndian(std::span<const std::uint8_t> bytes) {
  // A last odd byte is dropped: five bytes give two units. Building each unit from its bytes makes
  // the result independent of the host's byte order.
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return text;
}

void appendUtf8(std::string& out, char32_t code) {
  // The code picks the length, from one to four bytes. U+20AC is below 0x10000 and becomes E2 82
  // AC. Surrogates must be dealt with by the caller, since they would be encoded here like any
  // other value.
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Surrogate pairs are combined; a surrogate outside a pair becomes U+FFFD,
// so a damaged file still gives the names around the damage.
std::string utf16ToUtf8Lenient(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      // The low half is used up with the high one; without this step it would come round again as
      // a lone surrogate and add a U+FFFD.
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

bool equalsNoCase(const CowString& text, const char16_t* word) {
  // The comparison works on null-terminated text, so the length check rejects a value that matches
  // only up to a null inside it.
  return zelutils::compareNoCase(text.c_str(), word) == 0 &&
         static_cast<std::size_t>(text.length()) == std::u16string_view(word).size();
}

// Gathers file names inside a FileOperation block. depth_ is 0 outside the block and otherwise
// counts the open characteristic elements from the block on: the block is 1, a folder in it 2, a
// file in that folder 3. Other elements leave it alone, so starts and ends stay balanced.
class ProvisioningHandler : public zelutils::XmlHandler {
 public:
  explicit ProvisioningHandler(std::vector<CowString>& files) : files_(files) {}

  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const CowString&) override {
    if (!name.equals("characteristic")) return true;
    // Counted before the type is looked at, because the matching end tag takes one off whatever
    // the type was.
    if (depth_ > 0) ++depth_;
    const CowString type = zelutils::xmlAttributeOr(attributes, "type");
    // Only the presence of the attribute matters; its value is not read.
    const bool translated = zelutils::findXmlAttribute(attributes, "translation") != nullptr;
    if (equalsNoCase(type, u"FileOperation")) {
      // One block of file operations at a time: a nested one ends the list.
      if (depth_ > 0) return false;
      depth_ = 1;
    } else if (depth_ > 0 && translated && !equalsNoCase(type, u"Delete")) {
      files_.push_back(type);
    }
    return true;
  }

  bool endElement(const zelutils::XmlRange& name) override {
    // End tags outside a block must not count, or the unsigned depth would wrap round and look
    // like an open block.
    if (name.equals("characteristic") && depth_ > 0) --depth_;
    return true;
  }

 private:
  std::vector<CowString>& files_;
  std::uint32_t depth_ = 0;
};

}  // namespace

void parseUnloadFileList(std::span<const std::uint8_t> bytes, std::vector<CowString>& files) {
  // An entry is "0", a folder and a name on separate lines, the last two each led by a space. "0\n
  // \Windows\n a.dll\n" gives the folder \Windows and the name a.dll, which are joined into one
  // path. Text between entries is skipped by the search.
  const std::u16string text = utf16LittleEndian(bytes);
  const std::u16string_view view(text);
  std::size_t position = 0;
  while (position <= view.size()) {
    const std::size_t entry = view.find(u"0\n ", position);
    if (entry == std::u16string_view::npos) break;
    const std::size_t folderStart = entry + 3;
    const std::size_t folderEnd = view.find(u"\n ", folderStart);
    if (folderEnd == std::u16string_view::npos) break;
    const std::size_t nameStart = folderEnd + 2;
    const std::size_t nameEnd = view.find(u'\n', nameStart);
    // A name that is empty or has no closing newline ends the parse, while an empty folder below
    // only skips its own entry.
    if (nameEnd == std::u16string_view::npos || nameEnd == nameStart) break;
    const std::u16string_view folder = view.substr(folderStart, folderEnd - folderStart);
    if (!folder.empty()) {
      files.push_back(
          platform::joinPath(textOf(folder), textOf(view.substr(nameStart, nameEnd - nameStart))));
    }
    // Moves past the name's newline, so each round makes progress and the position is at most the
    // size of the text.
    position = nameEnd + 1;
  }
}

void readUnloadFileList(platform::PlatformAccess& target, const CowString& path,
                        std::vector<CowString>& files) {
  std::vector<std::uint8_t> bytes;
  // A file that cannot be read adds nothing and is not reported; the provisioning reader returns
  // false instead.
  if (!platform::readWholeFile(target, bytes, path)) return;
  parseUnloadFileList(bytes, files);
}

bool parseProvisioningFileList(std::span<const std::uint8_t> bytes, std::vector<CowString>& files) {
  std::string converted;
  const bool marked = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  // Without a mark, a zero second byte gives UTF-16 away: "<" is stored as 3C 00. Anything else
  // goes to the reader as it is.
  if (marked || (bytes.size() >= 2 && bytes[1] == 0)) {
    converted = utf16ToUtf8Lenient(utf16LittleEndian(bytes.subspan(marked ? 2 : 0)));
    // bytes now points into converted, which is declared outside this block so that it lives until
    // the parse is over.
    bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(converted.data()),
                                          converted.size());
  }
  zelutils::XmlReader reader;
  ProvisioningHandler handler(files);
  // An empty document has no data to open.
  static const std::uint8_t kNothing = 0;
  // The data of an empty span may be null, so a valid address is passed along with the size of 0.
  if (!reader.open(bytes.empty() ? &kNothing : bytes.data(), bytes.size())) return false;
  return reader.parse(handler);
}

bool readProvisioningFileList(platform::PlatformAccess& target, const CowString& path,
                              std::vector<CowString>& files) {
  std::vector<std::uint8_t> bytes;
  if (!platform::readWholeFile(target, bytes, path)) return false;
  return parseProvisioningFileList(bytes, files);
}

}  // namespace instlogic

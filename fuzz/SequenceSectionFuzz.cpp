// The custom-action sequence text ("[INSTALL-EXIT]A,B;[POST-ENTER]C;") on
// arbitrary bytes. The first line names the section asked for, the rest is
// the text. Whatever the text, the parse ends, reports as many names as it
// gives, and no name holds a comma or the ";" that ends a section; names come
// only from a section that the text opens with "[" + name + "]".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/InstallData.h"
#include "shim/kernel/CodePages.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view section = input.substr(0, lineEnd);
  const std::string_view body =
      lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  const zelutils::CowString sectionText(shim::fromUtf8(std::string(section)).c_str());
  const std::u16string bodyText = shim::fromUtf8(std::string(body));
  const zelutils::CowString text(bodyText.c_str());

  std::vector<zelutils::CowString> names{zelutils::CowString(u"left over")};
  const int count = core::parseSequenceSection(text, sectionText, names);
  check(count >= 0 && static_cast<std::size_t>(count) == names.size());
  for (const zelutils::CowString& name : names) {
    check(name.view().find(u',') == std::u16string_view::npos);
    check(name.view().find(u';') == std::u16string_view::npos);
  }
  if (count > 0) {
    const std::u16string opening = u"[" + std::u16string(sectionText.view()) + u"]";
    check(bodyText.find(opening) != std::u16string::npos);
  }
  return 0;
}

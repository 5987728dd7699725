// libexpat's bare parse of a document, with handlers that look at what
// CountingXmlHandler looks at: "File" elements and the bytes of attribute
// values and texts. A reference for the XML benchmarks only.
#pragma once

#include <expat.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace bench {

struct ExpatCounts {
  long files = 0;
  long bytes = 0;
};

inline void XMLCALL expatStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
  auto* counts = static_cast<ExpatCounts*>(userData);
  if (std::string_view(name) == "File") ++counts->files;
  for (int i = 0; attributes[i] != nullptr; i += 2)
    counts->bytes += static_cast<long>(std::string_view(attributes[i + 1]).size());
}

inline void XMLCALL expatEnd(void*, const XML_Char*) {}

inline void XMLCALL expatText(void* userData, const XML_Char*, int length) {
  static_cast<ExpatCounts*>(userData)->bytes += length;
}

// Parses the document whole; false when libexpat refuses it.
inline bool expatParse(const std::vector<std::uint8_t>& document, ExpatCounts& counts) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &counts);
  XML_SetElementHandler(parser, expatStart, expatEnd);
  XML_SetCharacterDataHandler(parser, expatText);
  const bool ok = XML_Parse(parser, reinterpret_cast<const char*>(document.data()),
                            static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

}  // namespace bench

// An XML handler that looks at what a reader of the installed log would look
// at: it counts "File" elements and the characters of values and texts, so
// that reading cannot be optimised away.
#pragma once

#include "zelutils/formats/XmlReader.h"

namespace bench {

class CountingXmlHandler : public zelutils::XmlHandler {
 public:
  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const zelutils::CowString& text) override {
    if (name.equals("File")) ++files;
    for (const auto& attribute : attributes) units += attribute.value.length();
    units += text.length();
    return true;
  }
  bool endElement(const zelutils::XmlRange&) override { return true; }

  long files = 0;
  long units = 0;
};

}  // namespace bench

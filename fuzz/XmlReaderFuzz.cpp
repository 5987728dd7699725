// The XML reader on arbitrary bytes: it must never read outside them, and
// every range it hands to the handler must lie inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zelutils/formats/XmlReader.h"

namespace {

class CheckingHandler : public zelutils::XmlHandler {
 public:
  CheckingHandler(const char* begin, const char* end) : begin_(begin), end_(end) {}

  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const zelutils::CowString& text) override {
    check(name);
    for (const auto& attribute : attributes) {
      check(attribute.name);
      sum_ += static_cast<std::size_t>(attribute.value.length());
    }
    sum_ += static_cast<std::size_t>(text.length());
    return true;
  }
  bool endElement(const zelutils::XmlRange& name) override {
    check(name);
    return true;
  }

 private:
  void check(const zelutils::XmlRange& range) {
    if (range.begin < begin_ || range.end > end_ || range.begin > range.end) std::abort();
    // Touch the bytes so that AddressSanitizer checks them too.
    for (const char byte : range.view()) sum_ += static_cast<unsigned char>(byte);
  }

  const char* begin_;
  const char* end_;
  std::size_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* begin = reinterpret_cast<const char*>(data);
  CheckingHandler handler(begin, begin + size);
  zelutils::XmlReader reader;
  if (reader.open(data, size)) reader.parse(handler);
  return 0;
}

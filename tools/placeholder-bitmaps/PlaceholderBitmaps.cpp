// Writes a C++ source holding placeholder bitmaps as 24-bit packed DIBs, one
// for each line of a table:
//
//   <id or name> <width> <height> [@shape] <what it shows>     a bitmap
//   icon <id> <size> [@shape] <what it shows>                  one image of an icon
//
// An image with a shape shows it (Pictures.h lists them: check boxes, radio
// buttons, message-box icons, title-bar buttons, ...). An image without one is
// a colour made from its id or name with a darker diagonal cross. Both keep an
// outer ring of key colour 0xFF00FF (the colour the toolkit takes as
// transparent from the top-left pixel), except the backgrounds, which are
// drawn edge to edge. '#' starts a comment line.
//
// Usage: placeholder_bitmaps <table> <output.cpp> <function>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/placeholder-bitmaps/Pictures.h"

namespace {

struct Entry {
  bool icon = false;
  std::string id;  // a number or a name
  int width = 0;
  int height = 0;
  std::string shape;  // empty: the crossed placeholder
  std::string what;
};

bool isNumber(const std::string& text) {
  return !text.empty() && text.size() <= 5 &&
         text.find_first_not_of("0123456789") == std::string::npos && std::stoul(text) <= 0xFFFF;
}

bool parseSize(const std::string& text, int& value) {
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoi(text);
  return value > 0 && value <= 1024;
}

bool readTable(const char* path, std::vector<Entry>& entries) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Entry e;
    std::string first, width, height;
    fields >> first;
    if (first == "icon") {
      e.icon = true;
      fields >> e.id >> width;
      height = width;
    } else {
      e.id = first;
      fields >> width >> height;
    }
    fields >> std::ws;
    if (fields.peek() == '@') {
      fields.get();
      fields >> e.shape;
      if (!placeholders::isKnownShape(e.shape)) {
        std::cerr << path << ":" << number << ": unknown shape " << e.shape << "\n";
        return false;
      }
    }
    std::getline(fields >> std::ws, e.what);
    if (e.id.empty() || !parseSize(width, e.width) || !parseSize(height, e.height) ||
        (e.icon && !isNumber(e.id))) {
      std::cerr << path << ":" << number << ": bad line\n";
      return false;
    }
    entries.push_back(e);
  }
  return true;
}

std::uint32_t hashOf(const std::string& id) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : id) h = (h ^ c) * 16777619u;
  return h;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The crossed placeholder of an image without a shape.
placeholders::Picture crossed(const Entry& e) {
  const std::uint32_t h = hashOf(e.id);
  const std::uint32_t colour =
      ((64 + (h & 0x7F)) << 16) | ((64 + ((h >> 8) & 0x7F)) << 8) | (64 + ((h >> 16) & 0x7F));
  const std::uint32_t dark = (colour >> 1) & 0x7F7F7F;
  const int w = e.width;
  const int ht = e.height;
  placeholders::Picture picture(w, ht, colour);
  const int thickness = std::max(w, ht);
  for (int row = 0; row < ht; ++row) {
    for (int x = 0; x < w; ++x) {
      const bool ring = x == 0 || row == 0 || x == w - 1 || row == ht - 1;
      const bool cross = std::abs(x * ht - row * w) < thickness ||
                         std::abs((w - 1 - x) * ht - row * w) < thickness;
      if (ring) {
        picture.set(x, row, placeholders::kKeyColour);
      } else if (cross) {
        picture.set(x, row, dark);
      }
    }
  }
  return picture;
}

// A 24-bit packed DIB (header and bottom-up rows) of the picture.
std::vector<std::uint8_t> packedDib(const placeholders::Picture& picture) {
  const int w = picture.width;
  const int ht = picture.height;
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(w));
  put32(out, static_cast<std::uint32_t>(ht));
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(ht)));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (int y = ht - 1; y >= 0; --y) {
    const std::size_t start = out.size();
    for (int x = 0; x < w; ++x) {
      const std::uint32_t pixel = picture.at(x, y);
      out.push_back(static_cast<std::uint8_t>(pixel));        // blue
      out.push_back(static_cast<std::uint8_t>(pixel >> 8));   // green
      out.push_back(static_cast<std::uint8_t>(pixel >> 16));  // red
    }
    out.resize(start + stride, 0);
  }
  return out;
}

std::vector<std::uint8_t> placeholder(const Entry& e) {
  return packedDib(e.shape.empty() ? crossed(e)
                                   : placeholders::drawShape(e.shape, e.width, e.height));
}

void writeBytes(std::ostream& out, const std::string& name,
                const std::vector<std::uint8_t>& bytes) {
  out << "const std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n    ";
    out << static_cast<unsigned>(bytes[i]) << ",";
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: placeholder_bitmaps <table> <output.cpp> <function>\n";
    return 2;
  }
  std::vector<Entry> entries;
  if (!readTable(argv[1], entries)) return 1;
  std::ostringstream out;
  out << "// Generated by tools/placeholder-bitmaps from " << argv[1] << "; do not edit.\n"
      << "#include <cstdint>\n\n#include \"installer/resources/PlaceholderBitmaps.h\"\n\n"
      << "namespace installer::resources {\nnamespace {\n\n";
  std::vector<std::string> bitmaps;
  std::map<std::string, std::vector<std::string>> icons;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::string name = "kImage" + std::to_string(i);
    out << "// " << e.id << " " << e.width << " x " << e.height << ": " << e.what << "\n";
    writeBytes(out, name, placeholder(e));
    if (e.icon) {
      icons[e.id].push_back("{" + std::to_string(e.width) + ", " + name + "}");
    } else {
      bitmaps.push_back("{" + (isNumber(e.id) ? e.id : "u\"" + e.id + "\"") + ", " + name + "}");
    }
  }
  if (!bitmaps.empty()) {
    out << "\nconst shim::BitmapResource kBitmaps[] = {\n";
    for (const std::string& b : bitmaps) out << "    " << b << ",\n";
    out << "};\n";
  }
  for (const auto& [id, images] : icons) {
    out << "\nconst shim::IconImage kIcon" << id << "[] = {\n";
    for (const std::string& image : images) out << "    " << image << ",\n";
    out << "};\n";
  }
  if (!icons.empty()) {
    out << "\nconst shim::IconResource kIcons[] = {\n";
    for (const auto& [id, images] : icons) out << "    {" << id << ", kIcon" << id << "},\n";
    out << "};\n";
  }
  out << "\n}  // namespace\n\nPlaceholderResources " << argv[3] << "() {\n  return {"
      << (bitmaps.empty() ? "{}" : "kBitmaps") << ", " << (icons.empty() ? "{}" : "kIcons")
      << "};\n}\n\n}  // namespace installer::resources\n";
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

/*
 * Turns a LOGFONT into font bytes, pixel metrics and one-bit glyph images through FreeType. A
 * registered face with the same case-folded name is tried first, then one of four DejaVu files
 * chosen by weight and pitch. Callers first get a SizedFont from sizedFont, whose key glyphsOf
 * then uses to find the face and the cached glyphs. Faces, sizes and glyphs live in one
 * process-wide Engine, and the public functions that touch it hold its lock throughout, since the
 * FreeType faces are shared too.
 */
#include "shim/gdi/FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/CaseTable.h"

namespace shim::gdi {
namespace {

constexpr int kMaxEmPixels = 1024;

std::u16string foldedFace(const WCHAR* name) {
  std::u16string out;
  // Stops at LF_FACESIZE as well as at a zero, so a name that fills the whole array needs no
  // terminator.
  for (int i = 0; i < LF_FACESIZE && name[i] != 0; ++i) out += shim::caseFold(name[i]);
  return out;
}

bool isFixedPitch(const LOGFONTW& font) {
  std::u16string face = foldedFace(font.lfFaceName);
  // The low two bits of the field are the pitch. The two Courier names count as fixed whatever
  // pitch was asked for.
  return (font.lfPitchAndFamily & 3) == FIXED_PITCH || face == u"courier" || face == u"courier new";
}

std::filesystem::path fontFolder() {
  const char* dir = std::getenv("KORVAN_FONT_DIR");
  // A variable that is set but empty counts as not set.
  return dir != nullptr && *dir != 0 ? std::filesystem::path(dir)
                                     : std::filesystem::path("/usr/share/fonts/truetype/dejavu");
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives the same empty result as an empty file, and faceFor turns
  // that into a null face.
  if (!in) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Engine {
  std::mutex lock;
  FT_Library library = nullptr;
  // Faces by key: a file path or "registered:" and the face name.
  std::map<std::string, FT_Face> faces;
  // Entries stay for good. This matters because FreeType reads a memory face straight from the
  // buffer it was given and makes no copy.
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> bytes;
  std::map<std::u16string, std::shared_ptr<const std::vector<std::uint8_t>>> registered;
  std::map<std::string, std::shared_ptr<const SizedFont>> sized;
  std::map<std::string, FT_Face> sizedFaces;
  std::map<std::pair<std::string, char32_t>, std::shared_ptr<const Glyph>> glyphs;

  Engine() { FT_Init_FreeType(&library); }
};

Engine& engine() {
  // Never deleted, so the engine remains usable while other static objects are destroyed at exit.
  static Engine* instance = new Engine;
  return *instance;
}

// With the engine locked: the bytes kept for a key, read once.
std::shared_ptr<const std::vector<std::uint8_t>> bytesFor(Engine& e, const std::string& key,
                                                          const std::filesystem::path& file) {
  auto it = e.bytes.find(key);
  if (it != e.bytes.end()) return it->second;
  auto data = std::make_shared<const std::vector<std::uint8_t>>(readFile(file));
  e.bytes.emplace(key, data);
  return data;
}

FT_Face faceFor(Engine& e, const std::string& key,
                const std::shared_ptr<const std::vector<std::uint8_t>>& data) {
  auto it = e.faces.find(key);
  if (it != e.faces.end()) return it->second;
  FT_Face face = nullptr;
  if (e.library == nullptr || data->empty() ||
      FT_New_Memory_Face(e.library, data->data(), static_cast<FT_Long>(data->size()), 0, &face) !=
          0) {
    face = nullptr;
  }
  e.faces.emplace(key, face);  // a failure is remembered too
  return face;
}

// With the engine locked: the face a LOGFONT draws with, and its key.
FT_Face resolveFace(Engine& e, const LOGFONTW& font, std::string& key) {
  auto reg = e.registered.find(foldedFace(font.lfFaceName));
  if (reg != e.registered.end()) {
    std::string regKey = "registered:";
    for (char16_t c : reg->first) regKey += std::to_string(c) + ",";
    // Registered bytes are kept by `registered`; a new registration makes a
    // new key through the data's address.
    regKey += std::to_string(reinterpret_cast<std::uintptr_t>(reg->second.get()));
    FT_Face face = faceFor(e, regKey, reg->second);
    // If FreeType cannot open the registered data, the search falls through to the DejaVu file.
    if (face != nullptr) {
      key = regKey;
      return face;
    }
  }
  std::filesystem::path file = fontFileFor(font);
  key = file.string();
  return faceFor(e, key, bytesFor(e, key, file));
}

}  // namespace

std::filesystem::path fontFileFor(const LOGFONTW& font) {
  bool bold = font.lfWeight >= FW_SEMIBOLD;
  const char* name = isFixedPitch(font) ? (bold ? "DejaVuSansMono-Bold.ttf" : "DejaVuSansMono.ttf")
                                        : (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
  return fontFolder() / name;
}

void registerFontFile(std::u16string_view face, std::vector<std::uint8_t> data) {
  Engine& e = engine();
  std::lock_guard lock(e.lock);
  std::u16string name;
  for (char16_t c : face) name += shim::caseFold(c);
  // Empty data removes the registration.
  if (data.empty()) {
    e.registered.erase(name);
  } else {
    e.registered[name] = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
  }
  // Metrics are dropped so that sizedFont works them out again for the face now in force.
  e.sized.clear();
}

std::shared_ptr<const std::vector<std::uint8_t>> fontFileBytes(const LOGFONTW& font) {
  Engine& e = engine();
  std::lock_guard lock(e.lock);
  auto reg = e.registered.find(foldedFace(font.lfFaceName));
  if (reg != e.registered.end()) return reg->second;
  std::filesystem::path file = fontFileFor(font);
  return bytesFor(e, file.string(), file);
}

std::shared_ptr<const SizedFont> sizedFont(const LOGFONTW& font) {
  Engine& e = engine();
  std::lock_guard lock(e.lock);
  std::string faceKey;
  FT_Face face = resolveFace(e, font, faceKey);
  // The height goes in with its sign, as 16 (cell height) and -16 (em height) are different sizes.
  std::string key = faceKey + "@" + std::to_string(font.lfHeight);
  auto it = e.sized.find(key);
  if (it != e.sized.end()) return it->second;

  auto result = std::make_shared<SizedFont>();
  result->fixedPitch = isFixedPitch(font);
  int em = 12;
  if (font.lfHeight < 0) {
    em = -font.lfHeight;
  } else if (font.lfHeight > 0) {
    em = font.lfHeight;
    // A cell height: the em that makes ascent + descent that tall.
    if (face != nullptr && face->ascender - face->descender > 0) {
      // Rounds to the nearest em. With 1000 units per em, ascender 900 and descender -300, a cell
      // height of 24 gives (24000 + 600) / 1200 = 20.
      em = static_cast<int>((std::int64_t{font.lfHeight} * face->units_per_EM +
                             (face->ascender - face->descender) / 2) /
                            (face->ascender - face->descender));
    }
  }
  em = std::clamp(em, 1, kMaxEmPixels);
  result->emPixels = em;
  result->key = key;
  if (face != nullptr && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) == 0) {
    const FT_Size_Metrics& m = face->size->metrics;
    // FreeType's metrics are in 1/64 pixel; adding 63 rounds up so that no ink is cut off. A value
    // of 705 gives 768 >> 6 = 12. The descender is negative and is turned positive first.
    result->ascent = static_cast<int>((m.ascender + 63) >> 6);
    result->descent = static_cast<int>((-m.descender + 63) >> 6);
    result->maxWidth = static_cast<int>((m.max_advance + 63) >> 6);
    if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) {
      result->averageWidth = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
  } else {
    // Without a face the metrics are made up from the em, so text still takes up room: an em of 16
    // gives ascent 16, descent 4 and width 8.
    result->ascent = em;
    result->descent = em / 4;
    result->averageWidth = result->maxWidth = em / 2;
  }
  e.sized.emplace(key, result);
  e.sizedFaces[key] = face;
  return result;
}

std::vector<std::shared_ptr<const Glyph>> glyphsOf(const SizedFont& font,
                                                   std::u16string_view text) {
  Engine& e = engine();
  std::lock_guard lock(e.lock);
  FT_Face face = e.sizedFaces.count(font.key) ? e.sizedFaces[font.key] : nullptr;
  bool sizeSet = false;
  // One entry per UTF-16 unit, so that indexes in the result match those in the text.
  std::vector<std::shared_ptr<const Glyph>> out(text.size());
  static const auto empty = std::make_shared<const Glyph>();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. The second
      // unit gets an empty glyph, and a surrogate without its partner becomes U+FFFD.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      out[i + 1] = empty;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    auto key = std::make_pair(font.key, cp);
    auto it = e.glyphs.find(key);
    if (it != e.glyphs.end()) {
      out[i] = it->second;
    } else {
      auto glyph = std::make_shared<Glyph>();
      if (face != nullptr) {
        if (!sizeSet) {
          // A face is shared by all its sizes and may still be set to another one. Setting it once
          // per call is enough because the lock is held, and cached glyphs do not need it.
          FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.emPixels));
          sizeSet = true;
        }
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) ==
            0) {
          FT_GlyphSlot slot = face->glyph;
          glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
          glyph->left = slot->bitmap_left;
          glyph->top = slot->bitmap_top;
          const FT_Bitmap& bm = slot->bitmap;
          glyph->width = static_cast<int>(bm.width);
          glyph->rows = static_cast<int>(bm.rows);
          glyph->bits.resize(static_cast<std::size_t>(glyph->width) * glyph->rows);
          for (int y = 0; y < glyph->rows; ++y) {
            const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < glyph->width; ++x) {
              // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is bit 5 of byte
              // 1. Other bitmaps are taken as a byte per pixel and cut at half.
              bool ink = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                             : row[x] >= 128;
              glyph->bits[static_cast<std::size_t>(y) * glyph->width + x] = ink ? 1 : 0;
            }
          }
        }
      } else {
        glyph->advance = font.averageWidth;
      }
      // A glyph that failed to load is cached too, blank, so it is not tried again.
      e.glyphs.emplace(key, glyph);
      out[i] = glyph;
    }
    if (cp >= 0x10000) ++i;  // the pair's second unit is done
  }
  return out;
}

}  // namespace shim::gdi

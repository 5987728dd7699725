// The banners of the welcome page: one image per screen kind, each either
// present or not, in JPEG or BMP, named after a common base name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "zelutils/zeltext/CowString.h"

namespace core {

// The screen kinds a banner has an image for.
enum ScreenKind : std::int32_t {
  ScreenPpcPortrait = 0,
  ScreenQvga = 1,
  ScreenPc = 2,
  ScreenPpcLandscape = 3,
};
inline constexpr int kScreenKindCount = 4;

enum BannerFormat : std::int32_t {
  BannerJpeg = 0,
  BannerBmp = 1,
};

// The file-name suffix of a screen kind: "_ppcV", "_qvga", "_pc", "_ppcH";
// empty for any other value.
const char16_t* screenKindSuffix(std::int32_t kind);

class BannerElement : public std::enable_shared_from_this<BannerElement> {
 public:
  BannerElement() = default;
  BannerElement(const BannerElement&) = delete;
  BannerElement& operator=(const BannerElement&) = delete;
  virtual ~BannerElement() = default;

  // The source path of the image.
  const zelutils::CowString& origPath() const { return origPath_; }
  void setOrigPath(const zelutils::CowString& path) { origPath_ = path; }
  // The base of the image file names.
  const zelutils::CowString& baseName() const { return baseName_; }
  void setBaseName(const zelutils::CowString& name) { baseName_ = name; }
  const zelutils::CowString& link() const { return link_; }
  void setLink(const zelutils::CowString& link) { link_ = link; }

  // Screen kinds outside 0 to 3 are never available and have format JPEG;
  // the setters ignore them.
  bool isAvailable(std::int32_t kind) const;
  void setAvailable(std::int32_t kind, bool available);
  // A BannerFormat; every format but JPEG is written as a bitmap.
  std::int32_t format(std::int32_t kind) const;
  void setFormat(std::int32_t kind, std::int32_t format);
  bool isJpeg(std::int32_t kind) const { return format(kind) == BannerJpeg; }

  // Empty when the kind is not available; otherwise the base name, the
  // kind's suffix and, with withExtension, ".jpeg" for JPEG and ".bmp"
  // otherwise: "B_qvga.jpeg".
  zelutils::CowString imageFileName(std::int32_t kind, bool withExtension = true) const;

  // A new banner with every field.
  std::shared_ptr<BannerElement> clone() const;

 private:
  static bool isScreenKind(std::int32_t kind) { return kind >= 0 && kind < kScreenKindCount; }

  zelutils::CowString origPath_;
  zelutils::CowString baseName_;
  zelutils::CowString link_;
  std::array<bool, kScreenKindCount> available_{};
  std::array<std::int32_t, kScreenKindCount> formats_{};
};

}  // namespace core

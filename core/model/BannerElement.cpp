/*
 * Keeps a banner's availability and format per screen kind in two arrays indexed by the kind, and
 * builds image file names from them. The four accessors check the range before casting the kind to
 * an index, so other code here goes through them and needs no check of its own.
 */
#include "core/model/BannerElement.h"

namespace core {

using zelutils::CowString;

const char16_t* screenKindSuffix(std::int32_t kind) {
  switch (kind) {
    case ScreenPpcPortrait:
      return u"_ppcV";
    case ScreenQvga:
      return u"_qvga";
    case ScreenPc:
      return u"_pc";
    case ScreenPpcLandscape:
      return u"_ppcH";
    default:
      return u"";
  }
}

bool BannerElement::isAvailable(std::int32_t kind) const {
  return isScreenKind(kind) && available_[static_cast<std::size_t>(kind)];
}

void BannerElement::setAvailable(std::int32_t kind, bool available) {
  if (isScreenKind(kind)) available_[static_cast<std::size_t>(kind)] = available;
}

std::int32_t BannerElement::format(std::int32_t kind) const {
  return isScreenKind(kind) ? formats_[static_cast<std::size_t>(kind)] : BannerJpeg;
}

void BannerElement::setFormat(std::int32_t kind, std::int32_t format) {
  if (isScreenKind(kind)) formats_[static_cast<std::size_t>(kind)] = format;
}

CowString BannerElement::imageFileName(std::int32_t kind, bool withExtension) const {
  // This also turns away kinds out of range, so the suffix added below is never the empty default.
  if (!isAvailable(kind)) return CowString();
  CowString name = baseName_ + screenKindSuffix(kind);
  if (withExtension) name += isJpeg(kind) ? u".jpeg" : u".bmp";
  return name;
}

std::shared_ptr<BannerElement> BannerElement::clone() const {
  // Copying field by field is needed because the copy constructor is deleted; a new field must be
  // added here too.
  auto copy = std::make_shared<BannerElement>();
  copy->origPath_ = origPath_;
  copy->baseName_ = baseName_;
  copy->link_ = link_;
  copy->available_ = available_;
  copy->formats_ = formats_;
  return copy;
}

}  // namespace core

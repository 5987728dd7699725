#include "instlogic/wizard/PageSequence.h"

#include <algorithm>

#include "instlogic/wizard/PageSwitching.h"
#include "zelutils/DbgChk.h"

namespace instlogic {

zelutils::CowString pageName(std::int32_t kind) {
  switch (kind) {
    case PageKindTethering:
      return u"Tethering page";
    case PageKindPrerequisites:
      return u"Prerequisites page";
    case PageKindNewVersion:
      return u"New version page";
    case PageKindWelcome:
      return u"Welcome page";
    case PageKindLicense:
      return u"License page";
    case PageKindUsers:
      return u"Users page";
    case PageKindDestination:
    case PageKindDesktopDestination:
      return u"Destination page";
    case PageKindFeatureSelection:
      return u"Feature selection page";
    case PageKindRedistributables:
      return u"Redistributables page";
    case PageKindInstallation:
      return u"Installation page";
    case PageKindEndInstall:
      return u"End install page";
    default:
      if (kind >= PageKindFirstCustom && kind <= PageKindLastCustom) return u"Custom page";
      return {};
  }
}

std::int32_t PageSequence::getCurrentKind() const {
  if (!indexInside()) {
    DBGCHK("page index outside the page list");
    return PageKindNone;
  }
  return kinds_[static_cast<std::size_t>(index_)];
}

std::int32_t PageSequence::getNextKind() const {
  if (!indexInside()) {
    DBGCHK("page index outside the page list");
    return PageKindNone;
  }
  const std::size_t next = std::min(static_cast<std::size_t>(index_) + 1, kinds_.size() - 1);
  return kinds_[next];
}

void PageSequence::next() {
  if (static_cast<std::int64_t>(index_) + 1 >= static_cast<std::int64_t>(kinds_.size())) return;
  ++index_;
  showCurrent();
}

void PageSequence::back() {
  if (index_ <= 0) return;
  --index_;
  showCurrent();
}

void PageSequence::jumpToKind(std::int32_t kind) {
  const auto found = std::find(kinds_.begin(), kinds_.end(), kind);
  if (found == kinds_.end()) return;
  index_ = static_cast<std::int32_t>(found - kinds_.begin());
  showCurrent();
}

void PageSequence::removeKind(std::int32_t kind) {
  const auto found = std::find(kinds_.begin(), kinds_.end(), kind);
  if (found != kinds_.end()) kinds_.erase(found);
}

void PageSequence::insertAfterCurrent(std::int32_t kind) {
  if (std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end()) return;
  if (indexInside()) {
    kinds_.insert(kinds_.begin() + index_ + 1, kind);
  } else {
    kinds_.push_back(kind);
  }
}

void PageSequence::replaceAll(std::int32_t kind) {
  kinds_.assign(1, kind);
  index_ = 0;
  showCurrent();
}

std::shared_ptr<core::CustomPage> PageSequence::getCustomPage(std::int32_t kind) const {
  const auto found = customPages_.find(kind);
  return found == customPages_.end() ? nullptr : found->second;
}

void PageSequence::showCurrent() {
  // Back from an index that removeKind left far outside the list.
  if (!indexInside()) {
    DBGCHK("page index outside the page list");
    return;
  }
  showPage(owner_, kinds_[static_cast<std::size_t>(index_)]);
}

}  // namespace instlogic

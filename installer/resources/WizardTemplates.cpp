// The wizard frame's templates, the QVGA member and the PPC member of a
// portrait screen, without controls (the pages and the title bar fill them),
// of the frame's own window class.
#include "installer/resources/DialogTemplates.h"
#include "shim/user/Styles.h"

namespace installer::resources {
namespace {

constexpr shim::DialogTemplate kDialogs[] = {
    {.id = 108,
     .cx = 183,
     .cy = 137,
     .style = WS_POPUP | WS_CAPTION | DS_SETFONT,
     .title = u"KORVAN Installer",
     .className = u"KORVANInstallerWizard",
     .fontFace = u"Tahoma",
     .pointSize = 9},
    {.id = 106,
     .cx = 137,
     .cy = 183,
     .style = WS_POPUP | WS_CAPTION | DS_SETFONT,
     .title = u"KORVAN Installer",
     .className = u"KORVANInstallerWizard",
     .fontFace = u"Tahoma",
     .pointSize = 9},
};

}  // namespace

std::span<const shim::DialogTemplate> wizardFrameTemplates() { return kDialogs; }

}  // namespace installer::resources

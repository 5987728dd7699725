// Template and control ids of the installer's own small dialogs (About, the
// files-in-use and file-exists questions, release notes, missing files) and
// of the custom page.
#pragma once

namespace installer::resources {

// Each dialog's templates in the resources: the QVGA member of its set, and
// the PPC member laid out for a portrait screen.
inline constexpr int kReleaseNotesTemplate = 153;
inline constexpr int kMissingFilesTemplate = 157;
inline constexpr int kAboutTemplate = 161;
inline constexpr int kFilesInUseTemplate = 172;
inline constexpr int kCustomPageTemplate = 179;
inline constexpr int kFileExistsTemplate = 183;
inline constexpr int kReleaseNotesTemplatePpc = 151;
inline constexpr int kMissingFilesTemplatePpc = 155;
inline constexpr int kAboutTemplatePpc = 159;
inline constexpr int kFilesInUseTemplatePpc = 170;
inline constexpr int kCustomPageTemplatePpc = 177;
inline constexpr int kFileExistsTemplatePpc = 181;

// The application's icon and the About box's small picture.
inline constexpr int kAppIcon = 190;
inline constexpr int kAboutPictureBitmap = 236;

// About box.
inline constexpr int kAboutIcon = 1099;
inline constexpr int kAboutProductName = 1100;
inline constexpr int kAboutVersion = 1101;
inline constexpr int kAboutDate = 1102;
inline constexpr int kAboutNotice = 1103;
inline constexpr int kAboutPoweredBy = 1104;
inline constexpr int kAboutPicture = 1105;
inline constexpr int kAboutOwnVersion = 1106;
inline constexpr int kAboutOwnDate = 1107;

// Files in use.
inline constexpr int kFilesInUseExit = 1113;
inline constexpr int kFilesInUseIgnore = 1114;
inline constexpr int kFilesInUseRetry = 1115;
inline constexpr int kFilesInUseList = 1116;
inline constexpr int kFilesInUseText = 1117;

// File exists.
inline constexpr int kFileExistsApplyToAll = 1123;
inline constexpr int kFileExistsText = 1124;
inline constexpr int kFileExistsOverwrite = 1125;
inline constexpr int kFileExistsSkip = 1126;
inline constexpr int kFileExistsRename = 1127;

// Release notes and missing files.
inline constexpr int kReleaseNotesText = 1087;
inline constexpr int kMissingFilesText = 1097;
inline constexpr int kMissingFilesLabel = 1098;

// Custom page: the page base's title and buttons, the invisible content area
// and the one-dialog-unit reference whose pixel size is the layout's scale.
inline constexpr int kCustomPageTitle = 1006;
inline constexpr int kCustomPageBack = 1008;
inline constexpr int kCustomPageNext = 1009;
inline constexpr int kCustomPageArea = 1122;
inline constexpr int kCustomPageUnit = 1123;

}  // namespace installer::resources

// The records an earlier version of the installer kept while a run was under
// way, settled once, at the first start of a run of this version, with the
// meaning they had then; this version writes none of them (its runs keep a
// journal, RunJournal.h). All lie in the installer data folder but the
// names of made folders kept above it:
//
// - "Uninstalling.txt": an uninstall was under way; each line "<saved copy>
//   TAB <path>" names a file it moved aside. With an installed log there,
//   each file that is not in its place comes back from its saved copy.
// - "WrittenFiles.txt": the files a run wrote, one path a line, and entries
//   "|<kind>|<field>..." (fields with "%25", "%7C", "%0D", "%0A"): the
//   calibration's folder ("|calibration|<target folder>"), which goes, and
//   the registry keys as they stood ("|key|<root>|<path>|<depth>|<1 or 0>",
//   "|value|<name>|<type>|<hex>", "|parent|<path>", closed by "|keys|"),
//   which are put back when no installed log is there. Each file the
//   installed log does not own goes.
// - "MadeFolders.txt", and "<data folder's name>.MadeFolders.txt" in the
//   folders above: folders a run made; those the installed log does not
//   record go once empty, deepest first.
//
// - Replacements of whole files cut between their steps: "<file>.~tmp"
//   (the new content) and "<file>.~old" (the old file moved aside) beside
//   "InstalledLog.xml" and "data.xml", and beside "_config.xml" and
//   "_install.xml" in the target folder the log names: the new content
//   takes the place when it is a whole XML document, else the old file
//   comes back.
// - The maintenance copy's pair replaced through "setup.exe.~cp<n>.tmp",
//   "setup.kires.~cp<n>.tmp" (new copies) and "<name>.~old<n>.tmp" (old
//   files moved aside): once the renames had begun, the new copies take
//   their places; otherwise they go.
//
// A last line without its line end was cut while it was written and is left
// out. Each record goes once settled. The copies such runs saved in the
// installer data's "Rollback" ("<n>-<name>", "setup.exe", "setup.kires")
// and that nothing put back go too: once every journal is settled, nothing
// of the product's runs is to come back from there.
#pragma once

#include "platform/PlatformAccess.h"

namespace instlogic {

void settleLegacyRunRecords(platform::PlatformAccess& side, const zelutils::CowString& dataFolder);

}  // namespace instlogic

// The installer's command line: the tokenizer, the option parser that fills
// an InstallerOptions record, and the one command text that the Linux entry
// point makes of its arguments.
//
// The command text has no escape character. Tokens are separated by blanks
// (U+0020 only; a tab is an ordinary character). A token that begins with a
// double quote runs to the next double quote, and reading goes on right after
// it; when that quote is missing the text ends there. Any other token runs to
// the next blank, double quotes inside it being ordinary characters.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "instlogic/wizard/InstallerOptions.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

// The tokens of a command text, which ends at its first NUL.
std::vector<zelutils::CowString> splitCommandText(const zelutils::CowString& commandText);

// Reads the option words of the command text into the record, which holds its
// defaults before the first call: words compared without regard to case,
// unknown words ignored, a later occurrence overwriting an earlier one. The
// path of "use_full_installer" goes to fullInstallerPath, not into the record.
// False on a parse failure (a missing argument, an "update_mode" word other
// than "newversion" and "features", a "reboot_as_admin" name of no platform);
// the parse then stops and what was stored before stays in the record. An
// empty or all-blank text is valid and changes nothing.
bool ParseOptions(const zelutils::CowString& commandText, instlogic::InstallerOptions& options,
                  zelutils::CowString& fullInstallerPath);

// The command text of the program's arguments (UTF-8, the program name not
// among them) that reads back through splitCommandText as the same arguments:
// joined by one blank, an empty argument written as "", one holding a blank
// enclosed in double quotes, every other one as it is. Arguments that the text
// cannot carry are refused with false and an error naming the argument: one
// that begins with a double quote, one holding a double quote and a blank,
// and one that is not UTF-8 (or holds a NUL).
bool commandTextFromArguments(std::span<const std::string> arguments,
                              zelutils::CowString& commandText, std::string& error);

}  // namespace installer

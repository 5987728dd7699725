/*
 * Turns command text into settings in an InstallerOptions record, and program arguments into such
 * a command text. Parsing cuts the whole text into tokens first, then looks words up in one table
 * whose entries tell how many following tokens belong to a word and which function stores them.
 * The opposite path checks each UTF-8 argument, converts it to UTF-16 and quotes it where needed.
 * Both directions share the same blank and quote rules, so a change to the tokenizer needs a
 * matching change in the joining code.
 */
#include "installer/CommandLine.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "core/values/Platforms.h"
#include "zelutils/zeltext/TextConversion.h"
#include "zelutils/zeltext/TextUtils.h"

namespace installer {

using instlogic::InstallerOptions;
using zelutils::CowString;

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kQuote = u'"';

// ---- option words

// Applies one option with its arguments (as many as the table gives) to the
// record; false is a parse failure, and the option then stores nothing.
using ApplyOption = bool (*)(InstallerOptions& options, CowString& fullInstallerPath,
                             const CowString* arguments);

// ParseOptions makes sure that argumentCount tokens follow the word before it calls apply, so
// apply may index its arguments only below that count. With a count of 0 the pointer may stand
// just past the last token and must not be read.
struct OptionWord {
  const char16_t* word;
  int argumentCount;
  ApplyOption apply;
};

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Expects a character that isHexDigit accepted. The tests rely on the character order digits,
// capitals, small letters: 'B' fails both tests and gives 66 - 65 + 10 = 11.
int hexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c >= u'a') return c - u'a' + 10;
  return c - u'A' + 10;
}

// What "%p" prints: hexadecimal digits, after an optional "0x", whose value
// fits a pointer. Anything else is no handle.
bool parsePointerText(const CowString& text, HANDLE& handle) {
  int position = 0;
  if (text.length() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) position = 2;
  // Refuses an empty text and also a bare "0x", where the position is already 2, the length.
  if (position == text.length()) return false;
  std::uintptr_t value = 0;
  for (; position < text.length(); ++position) {
    const char16_t c = text[position];
    if (!isHexDigit(c)) return false;
    // Tested before the shift, which would otherwise push the top digit out unnoticed. With 64-bit
    // pointers sixteen F digits still fit; one more digit finds the value above the limit and is
    // refused.
    if (value > (UINTPTR_MAX >> 4)) return false;
    value = (value << 4) | static_cast<std::uintptr_t>(hexValue(c));
  }
  // The handle is written only here, so a refused text leaves the caller's value alone.
  handle = reinterpret_cast<HANDLE>(value);
  return true;
}

// An option without arguments that only sets its flag.
template <bool InstallerOptions::*Flag>
bool setFlag(InstallerOptions& options, CowString&, const CowString*) {
  // The member is a template argument, so each flag gets a plain function of its own that fits the
  // function pointer in the table.
  options.*Flag = true;
  return true;
}

bool applyUpdateMode(InstallerOptions& options, CowString&, const CowString* arguments) {
  if (zelutils::compareNoCase(arguments[0].c_str(), u"newversion") == 0) {
    options.updateMode = instlogic::UpdateModeNewVersion;
  } else if (zelutils::compareNoCase(arguments[0].c_str(), u"features") == 0) {
    options.updateMode = instlogic::UpdateModeFeatures;
  } else {
    return false;
  }
  return true;
}

bool applyRebootAsAdmin(InstallerOptions& options, CowString&, const CowString* arguments) {
  // The name is looked up before the record is touched, so an unknown platform changes neither of
  // the two fields.
  const core::PlatformId platform = core::platformFromName(arguments[0]);
  if (platform == core::PlatformUnknown) return false;
  options.rebootAsAdmin = true;
  options.targetPlatform = platform;
  return true;
}

// The first argument is the handle text, the second the target. A handle text that does not parse
// is no parse failure: the flag and the target are stored all the same and waitProcess keeps its
// earlier value.
bool applyEmptyInstaller(InstallerOptions& options, CowString&, const CowString* arguments) {
  options.emptyInstaller = true;
  options.emptyInstallerTarget = arguments[1];
  HANDLE process = nullptr;
  if (!arguments[0].isEmpty() && parsePointerText(arguments[0], process)) {
    options.waitProcess = process;
  }
  return true;
}

// The option words in the order they are tried; the first match wins.
const OptionWord kOptionWords[] = {
    {u"use_hal_win", 0, setFlag<&InstallerOptions::useHalWin>},
    {u"admin_stub_mode", 1,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       o.adminStubMode = true;
       std::uint32_t number = 0;
       // An argument that is no number leaves adminStubNumber as it was, but the mode stays on and
       // parsing continues.
       if (zelutils::parseUInt(a[0].c_str(), number)) o.adminStubNumber = number;
       return true;
     }},
    {u"use_full_installer", 1,
     [](InstallerOptions& o, CowString& fullInstallerPath, const CowString* a) {
       o.useFullInstaller = true;
       fullInstallerPath = a[0];
       return true;
     }},
    {u"take_times", 0, setFlag<&InstallerOptions::takeTimes>},
    {u"check_for_updates", 1,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       o.checkForUpdates = true;
       o.updateReportFolder = a[0];
       return true;
     }},
    {u"update_mode", 1, applyUpdateMode},
    {u"formobile", 0, setFlag<&InstallerOptions::forMobile>},
    {u"uninstall_mode", 0, setFlag<&InstallerOptions::uninstallMode>},
    {u"no_welcome", 0, setFlag<&InstallerOptions::noWelcome>},
    {u"no_update", 0,
     [](InstallerOptions& o, CowString&, const CowString*) {
       // Clears a field, so setFlag, which can only store true, does not fit here.
       o.updateAllowed = false;
       return true;
     }},
    {u"override_live_update_url", 1,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       o.liveUpdateUrl = a[0];
       return true;
     }},
    {u"use_config", 1,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       // This word and make_config write the same two fields. When both occur, the later one
       // decides the mode and the file together.
       o.configurationMode = instlogic::ConfigurationModeUse;
       o.configurationFile = a[0];
       return true;
     }},
    {u"make_config", 1,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       o.configurationMode = instlogic::ConfigurationModeMake;
       o.configurationFile = a[0];
       return true;
     }},
    {u"silent_mode", 0, setFlag<&InstallerOptions::silent>},
    {u"/quiet", 0, setFlag<&InstallerOptions::silent>},
    {u"/qn", 0, setFlag<&InstallerOptions::silent>},
    {u"tethered", 0,
     [](InstallerOptions& o, CowString&, const CowString*) {
       o.tetherMode = instlogic::TetherModeTethered;
       return true;
     }},
    {u"untethered", 0,
     [](InstallerOptions& o, CowString&, const CowString*) {
       o.tetherMode = instlogic::TetherModeUntethered;
       return true;
     }},
    {u"update_silently", 0,
     [](InstallerOptions& o, CowString&, const CowString*) {
       // Implies silent_mode. No word in the table sets silent back to false, so the order of the
       // words does not matter for it.
       o.updateSilently = true;
       o.silent = true;
       return true;
     }},
    {u"reboot_as_admin", 1, applyRebootAsAdmin},
    {u"dont_check_unique_instance", 0, setFlag<&InstallerOptions::skipUniqueInstanceCheck>},
    {u"wait_for_shutdown", 1,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       o.shutdownEvent = a[0];
       return true;
     }},
    {u"query_min_ver_for_uninst", 1,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       o.minVersionQuery = a[0];
       o.skipUniqueInstanceCheck = true;
       return true;
     }},
    {u"empty_installer", 2, applyEmptyInstaller},
    {u"uninstall_feature", 1,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       // Has the effects of no_update and silent_mode as well, and no other word takes those two
       // back.
       o.uninstallFeature = a[0];
       o.updateAllowed = false;
       o.silent = true;
       return true;
     }},
    {u"show_message_for_debug", 0, setFlag<&InstallerOptions::showMessageForDebug>},
    {u"check_installer_also_daily", 0, setFlag<&InstallerOptions::checkInstallerAlsoDaily>},
    {u"dont_remove_orig_installer", 0, setFlag<&InstallerOptions::keepSourceInstaller>},
    {u"finalize_registrations", 0, setFlag<&InstallerOptions::finalizeRegistrations>},
    {u"validate_registrations", 0, setFlag<&InstallerOptions::validateRegistrations>},
    {u"purge_shared_data", 0, setFlag<&InstallerOptions::purgeSharedData>},
    {u"query_version_info", 0, setFlag<&InstallerOptions::queryVersionInfo>},
    {u"create_backup", 2,
     [](InstallerOptions& o, CowString&, const CowString* a) {
       o.createBackup = true;
       o.backupDefinitionFile = a[0];
       o.backupArchive = a[1];
       return true;
     }},
};

// Compares whole tokens, so "/quiet" needs its slash. The result points into the constant table
// and stays valid; null means an unknown word.
const OptionWord* findOptionWord(const CowString& token) {
  for (const OptionWord& option : kOptionWords) {
    if (zelutils::compareNoCase(token.c_str(), option.word) == 0) return &option;
  }
  return nullptr;
}

// ---- arguments of the Linux entry point

// The argument as it can be shown in an error: printable ASCII as it is,
// every other byte as \xNN.
std::string shownArgument(const std::string& argument) {
  std::string shown;
  // Reading the bytes as unsigned keeps those from 0x80 up positive. 0xC3 is shown as \xC3, while
  // a negative char would be widened and print more digits.
  for (const unsigned char byte : argument) {
    if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// Strict UTF-8 to UTF-16: the project's converter, then the way back must give
// the same bytes (which refuses the overlong forms the converter accepts).
bool strictUtf8ToUtf16(const std::string& bytes, std::u16string& text) {
  text.clear();
  if (bytes.empty()) return true;
  // The converters count in int, so the size must fit one before it is cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX) / 4) return false;
  // splitCommandText stops at the first NUL, so a NUL inside one argument would also cut off the
  // arguments after it.
  if (bytes.find('\0') != std::string::npos) return false;
  const int size = static_cast<int>(bytes.size());
  // Without a buffer the converter only gives the number of UTF-16 units, which sizes the text for
  // the second call.
  const int needed = zelutils::utf8ToUtf16(bytes.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  text.resize(static_cast<std::size_t>(needed));
  if (zelutils::utf8ToUtf16(bytes.data(), size, text.data(), needed) != needed) return false;
  const int back = zelutils::utf16ToUtf8(text.data(), needed, nullptr, 0);
  // The overlong bytes C0 AF decode to "/", which goes back as one byte: 1 against 2, so the text
  // is refused. The comparison at the end finds differences that keep the length.
  if (back != size) return false;
  std::string again(static_cast<std::size_t>(back), '\0');
  zelutils::utf16ToUtf8(text.data(), needed, again.data(), back);
  return again == bytes;
}

}  // namespace

// Quotes count only at the start of a token. The text a "b c"d gives a, b c and d, while x"y z"
// gives x"y and z".
std::vector<CowString> splitCommandText(const CowString& commandText) {
  std::vector<CowString> tokens;
  const char16_t* const text = commandText.c_str();
  int length = 0;  // up to the first NUL, like every text the platform hands over
  while (length < commandText.length() && text[length] != u'\0') ++length;
  int position = 0;
  while (true) {
    while (position < length && text[position] == kBlank) ++position;
    if (position == length) break;
    if (text[position] == kQuote) {
      const int start = position + 1;
      int end = start;
      while (end < length && text[end] != kQuote) ++end;
      if (end == length) break;  // no closing quote: no further token
      // The token may be empty: for "" the end equals the start, and the empty token is kept
      // because it can be an option's argument.
      tokens.emplace_back(text + start, end - start);
      position = end + 1;
    } else {
      // The character here is neither a blank nor a quote, so the token has at least one character
      // and the outer loop moves forward.
      const int start = position;
      while (position < length && text[position] != kBlank) ++position;
      tokens.emplace_back(text + start, position - start);
    }
  }
  return tokens;
}

bool ParseOptions(const CowString& commandText, InstallerOptions& options,
                  CowString& fullInstallerPath) {
  const std::vector<CowString> tokens = splitCommandText(commandText);
  std::size_t next = 0;
  while (next < tokens.size()) {
    const OptionWord* option = findOptionWord(tokens[next]);
    ++next;
    // Only the unknown word itself is skipped. The token after it is looked up as an option word
    // in its turn.
    if (option == nullptr) continue;
    const auto argumentCount = static_cast<std::size_t>(option->argumentCount);
    // next never exceeds the number of tokens, so the unsigned difference cannot wrap. Arguments
    // are taken as they stand, even when they look like options: "use_config silent_mode" makes
    // silent_mode the file name.
    if (tokens.size() - next < argumentCount) return false;
    if (!option->apply(options, fullInstallerPath, tokens.data() + next)) return false;
    next += argumentCount;
  }
  return true;
}

bool commandTextFromArguments(std::span<const std::string> arguments, CowString& commandText,
                              std::string& error) {
  std::u16string joined;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // Counts arguments from 1 in the message. It returns false so that a check can report and
    // leave in one statement; commandText is still untouched then.
    const auto refuse = [&](const char* reason) {
      error = "argument " + std::to_string(index + 1) + " (" + shownArgument(argument) +
              ") cannot be passed to the installer: " + reason;
      return false;
    };
    std::u16string text;
    if (!strictUtf8ToUtf16(argument, text)) return refuse("it is not UTF-8 text");
    const bool hasBlank = text.find(kBlank) != std::u16string::npos;
    const bool hasQuote = text.find(kQuote) != std::u16string::npos;
    // The tokenizer would take the quote as an opening one: "a" written as it is would come back
    // as a, without its quotes.
    if (!text.empty() && text.front() == kQuote) return refuse("it begins with a double quote");
    // The blank calls for enclosing quotes, and the inner quote would then end the token early: a
    // b"c would come back as the two tokens a b and c".
    if (hasBlank && hasQuote) return refuse("it holds a double quote and a blank");
    // The 3 stands for the joining blank and two enclosing quotes. Since the check keeps joined
    // within INT_MAX, the subtraction cannot wrap and the cast to int at the end holds.
    if (static_cast<std::size_t>(INT_MAX) - joined.size() < text.size() + 3) {
      return refuse("the arguments are too long");
    }

    if (index > 0) joined += kBlank;
    // An empty argument needs the quotes too, or it would vanish between the blanks. The arguments
    // a, an empty one and b c become a "" "b c".
    if (text.empty() || hasBlank) {
      joined += kQuote;
      joined += text;
      joined += kQuote;
    } else {
      joined += text;
    }
  }
  commandText = CowString(joined.data(), static_cast<int>(joined.size()));
  error.clear();
  return true;
}

}  // namespace installer

/*
 * Prints each message to standard error as UTF-8, then passes it on to the base class, which also
 * supplies the answer to a question.
 */
#include "installer/ConsoleMessageDisplay.h"

#include <cstdio>

#include "shim/kernel/CodePages.h"

namespace installer {

namespace {

void writeError(const char* kind, const zelutils::CowString& text) {
  std::fprintf(stderr, "%s%s\n", kind, shim::toUtf8(text.view()).c_str());
  // Flushed at once, so that the line is out before the base class handles the message.
  std::fflush(stderr);
}

}  // namespace

// The question is printed before the answer is fetched, and the base class's answer is returned
// unchanged.
std::int32_t ConsoleMessageDisplay::ask(const zelutils::CowString& text, std::uint32_t flags) {
  writeError("", text);
  return MessageDisplay::ask(text, flags);
}

void ConsoleMessageDisplay::showWarning(const zelutils::CowString& text) {
  writeError("Warning: ", text);
  MessageDisplay::showWarning(text);
}

void ConsoleMessageDisplay::showInfo(const zelutils::CowString& text) {
  writeError("", text);
  MessageDisplay::showInfo(text);
}

void ConsoleMessageDisplay::showError(const zelutils::CowString& text) {
  writeError("Error: ", text);
  MessageDisplay::showWarning(text);
}

void ConsoleMessageDisplay::showOther(const zelutils::CowString& text) {
  writeError("", text);
  MessageDisplay::showOther(text);
}

}  // namespace installer

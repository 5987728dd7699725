// How the foundation library talks to the user. The library itself has no
// windows: it shows its messages through the installed MessageDisplay and
// takes its texts from the installed TextProvider. The UI toolkit installs its
// own at start-up and null (back to the defaults) when it ends. Without one
// installed the defaults show nothing and write every message to the log, so
// that runs without windows lose none.
//
// showMessageBox is the message box of the layers above (script functions,
// the engine). Its body is replaceable: the application installs the
// toolkit's message box; until then the body for runs without windows
// answers every box at once (see showMessageBox).
#pragma once

#include <cstdint>

#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// Answers of questions and message boxes, with the platform's values.
inline constexpr std::int32_t kAnswerOk = 1;
inline constexpr std::int32_t kAnswerCancel = 2;
inline constexpr std::int32_t kAnswerAbort = 3;
inline constexpr std::int32_t kAnswerRetry = 4;
inline constexpr std::int32_t kAnswerIgnore = 5;
inline constexpr std::int32_t kAnswerYes = 6;
inline constexpr std::int32_t kAnswerNo = 7;

// Message-box types, with the platform's values: the buttons in the low four
// bits, the icon in the next four.
inline constexpr std::uint32_t kBoxButtonsMask = 0x0F;
inline constexpr std::uint32_t kBoxOk = 0x00;
inline constexpr std::uint32_t kBoxOkCancel = 0x01;
inline constexpr std::uint32_t kBoxAbortRetryIgnore = 0x02;
inline constexpr std::uint32_t kBoxYesNoCancel = 0x03;
inline constexpr std::uint32_t kBoxYesNo = 0x04;
inline constexpr std::uint32_t kBoxRetryCancel = 0x05;
inline constexpr std::uint32_t kBoxIconMask = 0xF0;
inline constexpr std::uint32_t kBoxIconError = 0x10;
inline constexpr std::uint32_t kBoxIconQuestion = 0x20;
inline constexpr std::uint32_t kBoxIconWarning = 0x30;
inline constexpr std::uint32_t kBoxIconInformation = 0x40;

// The library's messages to the user. The operations keep this order. This
// class is also the default: it shows nothing, answers every question with
// Yes and writes one log line per call ("MessageDisplay warning: <text>",
// likewise "info", "other" and "question" with the answer).
class MessageDisplay {
 public:
  virtual ~MessageDisplay();
  // A question; flags are message-box type bits. Answers kAnswerYes.
  virtual std::int32_t ask(const CowString& text, std::uint32_t flags);
  virtual void showWarning(const CowString& text);
  virtual void showInfo(const CowString& text);
  // Falls back to showWarning of the same object.
  virtual void showError(const CowString& text);
  // A further kind of message, which the library itself never shows.
  virtual void showOther(const CowString& text);
  // Returns the text unchanged.
  virtual CowString translate(const CowString& text);
};

// Where the library's texts for the user come from. The default translates
// nothing.
class TextProvider {
 public:
  virtual ~TextProvider();
  // The literal converted in the ANSI code page.
  virtual CowString fromAscii(const char* text);
  // A copy of the text.
  virtual CowString fromWide(const char16_t* text);
};

// Installs an implementation; null returns to the default. The caller keeps
// the object alive while it is installed. Each answers the one it replaces
// (null for the default).
MessageDisplay* setMessageDisplay(MessageDisplay* display);
TextProvider* setTextProvider(TextProvider* provider);
// The installed implementation, else the default.
MessageDisplay& messageDisplay();
TextProvider& textProvider();

// The available physical memory the platform reports (at most 32 bits).
std::uint64_t availablePhysicalMemory();
// True when at least bytesNeeded of physical memory are available; otherwise
// logs "free mem: <available>, needed: <bytesNeeded>" and answers false.
bool checkFreeMemory(std::uint64_t bytesNeeded);

// Shows a message box owned by owner (or none) and answers the button
// pressed (kAnswerOk ...). type is message-box type bits.
//
// Without windows the box is answered at once, after caption and text are
// logged: a box with Yes and No asks the installed MessageDisplay, and
// answers No when none is installed; any other box shows its text through
// messageDisplay() (showError, showWarning or showInfo by its icon) and
// answers Cancel for Retry/Cancel, Abort for Abort/Retry/Ignore and OK for
// the rest, so that a script that repeats while the answer is Retry ends.
std::int32_t showMessageBox(HWND owner, const CowString& text, const CowString& caption,
                            std::uint32_t type);

// The answer of a box that nobody can see: Yes to a question (as the
// default display's ask), Abort for Abort/Retry/Ignore and Cancel for
// Retry/Cancel (so that a loop that repeats on Retry ends), OK for the rest.
std::int32_t unseenBoxAnswer(std::uint32_t type);

// The body of showMessageBox; the application installs the toolkit's box.
using MessageBoxHandler = std::int32_t (*)(HWND owner, const CowString& text,
                                           const CowString& caption, std::uint32_t type);
// Null returns to the body for runs without windows. Answers the body it
// replaces (null for the body without windows).
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

}  // namespace zelutils

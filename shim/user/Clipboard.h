// The clipboard, local to the process. Data are LocalAlloc blocks; the
// clipboard keeps a copy (with two zero bytes added) and frees the block it
// was given. CF_TEXT, CF_OEMTEXT and CF_UNICODETEXT are made from each other
// (code page 1252) and listed after the formats set.
#pragma once

#include "shim/kernel/Memory.h"
#include "shim/kernel/Types.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_UNICODETEXT = 13;

// One opener at a time: ERROR_CLIPBOARD_NOT_OPEN when another thread has it,
// and for the calls below that need it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE memory);
// The clipboard keeps the block; the caller must not free it.
HANDLE GetClipboardData(UINT format);
UINT EnumClipboardFormats(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();

namespace shim::ui {
// Empties and closes the clipboard (the test fixture's reset).
void resetClipboard();
}  // namespace shim::ui

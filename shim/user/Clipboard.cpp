// The process-local clipboard.
#include "shim/user/Clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Threads.h"

namespace {

// Keeps at most one block per format for the whole process, shared by its threads behind one
// mutex. A thread opens the clipboard, empties it, sets or reads data and closes it; the opener is
// known by its thread id, and calls that change or fetch data fail for other threads. Setting a
// format throws away the text entries made earlier, stores a copy of the caller's block, then
// makes the missing text formats again from the first text entry set.
struct Entry {
  UINT format;
  HLOCAL block;
  bool synthesised;
};

struct Clipboard {
  std::mutex mutex;
  std::optional<DWORD> openedBy;
  std::vector<Entry> entries;  // in the order set; made ones after
};

// Never destroyed: exit-time destructors may still use the clipboard.
Clipboard& clipboard() {
  static auto* c = new Clipboard();
  return *c;
}

using shim::failWithError;

bool isText(UINT format) {
  return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT;
}

// A copy of `bytes` in a new block, with two zero bytes added.
HLOCAL copyBlock(const void* bytes, std::size_t size) {
  // LPTR zeroes the block, so the two added bytes end both byte text and UTF-16 text, and an empty
  // input still gives a two-byte block.
  HLOCAL block = LocalAlloc(LPTR, size + 2);
  if (block != nullptr && size > 0) std::memcpy(block, bytes, size);
  return block;
}

// At most one entry exists per format, because SetClipboardData replaces an existing one and
// synthesiseText skips formats already there. The pointer is good only until the vector next
// changes.
Entry* findEntry(Clipboard& c, UINT format) {
  for (Entry& e : c.entries) {
    if (e.format == format) return &e;
  }
  return nullptr;
}

// The text of a stored entry, read up to its terminator or the end of its
// block, never further.
std::u16string textOf(const Entry& e) {
  const SIZE_T size = LocalSize(e.block);
  if (e.format == CF_UNICODETEXT) {
    const auto* units = static_cast<const char16_t*>(e.block);
    std::size_t n = 0;
    while (n < size / 2 && units[n] != 0) ++n;
    return std::u16string(units, n);
  }
  const auto* chars = static_cast<const char*>(e.block);
  const std::size_t n = strnlen(chars, size);
  std::u16string text(n, u'\0');
  if (n > 0) {
    // Code page 1252 uses one byte per character, so n bytes fill exactly n units.
    MultiByteToWideChar(1252, 0, chars, static_cast<int>(n), text.data(), static_cast<int>(n));
  }
  return text;
}

HLOCAL makeText(const std::u16string& text, UINT format) {
  if (format == CF_UNICODETEXT) return copyBlock(text.data(), text.size() * 2);
  std::string bytes(text.size() * 2 + 1, '\0');
  // An empty text skips the conversion, which fails for a zero length; copyBlock then returns just
  // the terminator.
  const int n = text.empty() ? 0
                             : WideCharToMultiByte(
                                   1252, 0, text.data(), static_cast<int>(text.size()),
                                   bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
  return copyBlock(bytes.data(), static_cast<std::size_t>(std::max(n, 0)));
}

// Adds the text formats that can be made from the first one set.
void synthesiseText(Clipboard& c) {
  const Entry* source = nullptr;
  for (const Entry& e : c.entries) {
    if (isText(e.format) && !e.synthesised) {
      source = &e;
      break;
    }
  }
  if (source == nullptr) return;
  // The text is copied out before the loop, since push_back may move the entries and leave source
  // dangling.
  const std::u16string text = textOf(*source);
  for (UINT format : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
    if (findEntry(c, format) != nullptr) continue;
    HLOCAL block = makeText(text, format);
    if (block != nullptr) c.entries.push_back(Entry{format, block, true});
  }
}

void dropSynthesised(Clipboard& c) {
  auto& entries = c.entries;
  for (const Entry& e : entries) {
    if (e.synthesised) LocalFree(e.block);
  }
  entries.erase(
      std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.synthesised; }),
      entries.end());
}

void clear(Clipboard& c) {
  for (const Entry& e : c.entries) LocalFree(e.block);
  c.entries.clear();
}

bool openedByMe(Clipboard& c) { return c.openedBy && *c.openedBy == GetCurrentThreadId(); }

}  // namespace

BOOL OpenClipboard(HWND) {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  // Opening again on the same thread succeeds without counting, so one CloseClipboard ends it.
  if (c.openedBy && *c.openedBy != GetCurrentThreadId()) {
    return failWithError<BOOL>(ERROR_CLIPBOARD_NOT_OPEN);
  }
  c.openedBy = GetCurrentThreadId();
  return TRUE;
}

BOOL CloseClipboard() {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  if (!openedByMe(c)) return failWithError<BOOL>(ERROR_CLIPBOARD_NOT_OPEN);
  c.openedBy.reset();
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  if (!openedByMe(c)) return failWithError<BOOL>(ERROR_CLIPBOARD_NOT_OPEN);
  clear(c);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  if (!openedByMe(c)) return failWithError<HANDLE>(ERROR_CLIPBOARD_NOT_OPEN);
  if (format == 0 || memory == nullptr) return failWithError<HANDLE>(ERROR_INVALID_PARAMETER);
  const SIZE_T size = LocalSize(memory);
  if (size == 0 && GetLastError() == ERROR_INVALID_HANDLE) return nullptr;
  // The copy is made before anything is freed: on failure the caller still owns its block and the
  // entries are unchanged.
  HLOCAL copy = copyBlock(memory, size);
  if (copy == nullptr) return nullptr;
  LocalFree(memory);  // the clipboard owns what it is given
  dropSynthesised(c);
  if (Entry* existing = findEntry(c, format)) {
    LocalFree(existing->block);
    // A replaced entry keeps its place, so it stays the source of the made text if it was the
    // first text format set.
    existing->block = copy;
  } else {
    c.entries.push_back(Entry{format, copy, false});
  }
  synthesiseText(c);
  return copy;
}

HANDLE GetClipboardData(UINT format) {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  if (!openedByMe(c)) return failWithError<HANDLE>(ERROR_CLIPBOARD_NOT_OPEN);
  // A made block is freed by the next successful SetClipboardData, whatever its format, so its
  // handle lasts no longer than that.
  const Entry* e = findEntry(c, format);
  return e == nullptr ? nullptr : e->block;
}

UINT EnumClipboardFormats(UINT format) {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  if (!openedByMe(c)) return failWithError<UINT>(ERROR_CLIPBOARD_NOT_OPEN);
  // Zero is returned both at the end of the list and on failure; clearing the error lets the
  // caller tell them apart.
  SetLastError(ERROR_SUCCESS);
  // After only CF_TEXT is set the order is 1, 13, 7: passing 0 gives 1, 1 gives 13, 13 gives 7,
  // and 7 gives 0.
  std::vector<UINT> order;
  for (const Entry& e : c.entries) {
    if (!e.synthesised) order.push_back(e.format);
  }
  for (const Entry& e : c.entries) {
    if (e.synthesised) order.push_back(e.format);
  }
  if (format == 0) return order.empty() ? 0 : order.front();
  const auto at = std::find(order.begin(), order.end(), format);
  return at == order.end() || at + 1 == order.end() ? 0 : *(at + 1);
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  return findEntry(c, format) != nullptr ? TRUE : FALSE;
}

int CountClipboardFormats() {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  return static_cast<int>(c.entries.size());
}

namespace shim::ui {

// Works whichever thread has the clipboard open, and needs no open first.
void resetClipboard() {
  Clipboard& c = clipboard();
  std::lock_guard lock(c.mutex);
  clear(c);
  c.openedBy.reset();
}

}  // namespace shim::ui

// Message queues, one per thread; sending, posting and reading messages;
// timers; key state.
//
// Reading order: sent messages (whatever the filter), posted ones, input,
// WM_QUIT (through any filter), WM_PAINT, then WM_TIMER, the last two only
// when the filter's range holds them. Timers run on the replaceable clock.
#pragma once

#include <functional>

#include "shim/kernel/Types.h"
#include "shim/user/Messages.h"
#include "shim/user/Windows.h"

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
inline constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY;
inline constexpr DWORD QS_ALLINPUT =
    QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Same thread: a direct call. Another thread's window: the sender blocks
// (handling sends made to it meanwhile) until the receiver has handled it in
// its message reading; 0 when the receiver goes away. HWND_BROADCAST sends to
// every top-level window.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// HWND_BROADCAST posts to every top-level window, hidden ones too; a null
// window posts to the calling thread. At most 10,000 waiting posts per thread
// (ERROR_NOT_ENOUGH_QUOTA).
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_THREAD_ID for a thread without a queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Window filter: null for all, a window for it and its descendants, -1 for
// thread messages. Range: 0, 0 for all, else inclusive. 0 for WM_QUIT, -1 for
// a bad window filter.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
// The cursor position of the last message read, as MAKELONG(x, y).
DWORD GetMessagePos();
LONG GetMessageTime();
SHORT GetKeyState(int virtualKey);

// Kernel handles or the queue (WAIT_OBJECT_0 + count when a message of the
// mask waits); the time-out runs on the replaceable clock.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

// A window's timer (another thread's window: ERROR_ACCESS_DENIED) or, with a
// null window, a thread timer with a new id. Set again, it is re-armed. At most
// 10,000 per thread.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

namespace shim {

// Called for each posted message that is dropped because its window was
// destroyed (or its thread ended), so that the owner of heap data carried in
// lParam can free it; the stand-in never frees an lParam. Returns the hook it
// replaces.
using DiscardedMessageHook = std::function<void(const MSG& message)>;
DiscardedMessageHook setDiscardedMessageHook(DiscardedMessageHook hook);

}  // namespace shim

// The shell's user-interface calls of the device (AYGSHELL): dialog and
// full-screen settings, the input panel, the menu bar and the tap-and-hold
// gesture, with the device platform's names and values.
//
// The settings calls change no window here: the toolkit sizes its dialogs
// itself. They write a line to the harness's call log (name, window, flags)
// and answer TRUE for a window, FALSE with ERROR_INVALID_WINDOW_HANDLE
// otherwise.
#pragma once

#include "shim/gdi/Gdi.h"  // SHLoadDIBitmap
#include "shim/kernel/Types.h"
#include "shim/user/User.h"

struct SHINITDLGINFO {
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
};
using PSHINITDLGINFO = SHINITDLGINFO*;

inline constexpr DWORD SHIDIM_FLAGS = 0x0001;
inline constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
inline constexpr DWORD SHIDIF_SIZEDLG = 0x0002;
inline constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
inline constexpr DWORD SHIDIF_SIPDOWN = 0x0008;
inline constexpr DWORD SHIDIF_FULLSCREENNOMENUBAR = 0x0010;

inline constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
inline constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
inline constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
inline constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
inline constexpr DWORD SHFS_SHOWSTARTICON = 0x0010;
inline constexpr DWORD SHFS_HIDESTARTICON = 0x0020;

inline constexpr DWORD SHDB_SHOW = 0x0001;
inline constexpr DWORD SHDB_HIDE = 0x0002;

enum SIPSTATE { SIP_UP = 0, SIP_DOWN = 1, SIP_FORCEDOWN = 2, SIP_UNCHANGED = 3 };

struct SHRGINFO {
  DWORD cbSize;
  HWND hwndClient;
  POINT ptDown;  // in hwndClient's client coordinates
  DWORD dwFlags;
};
using PSHRGINFO = SHRGINFO*;

inline constexpr DWORD SHRG_RETURNCMD = 0x0001;
inline constexpr DWORD SHRG_NOTIFYPARENT = 0x0002;
inline constexpr DWORD SHRG_LONGDELAY = 0x0008;
inline constexpr DWORD SHRG_NOANIMATION = 0x0010;

inline constexpr UINT GN_CONTEXTMENU = 1000;

// WM_NOTIFY GN_CONTEXTMENU to the parent (SHRG_NOTIFYPARENT).
struct NMRGINFO {
  NMHDR hdr;
  POINT ptAction;  // screen coordinates
  DWORD dwItemSpec;
};
using PNMRGINFO = NMRGINFO*;

BOOL SHInitDialog(PSHINITDLGINFO info);
BOOL SHFullScreen(HWND window, DWORD state);
BOOL SHDoneButton(HWND window, DWORD state);
// Keeps the input panel's state: down after SIP_DOWN or SIP_FORCEDOWN, up
// after SIP_UP.
BOOL SHSipPreference(HWND window, SIPSTATE state);
// Null: no menu bar exists.
HWND SHFindMenuBar(HWND window);

// Asked while a press's WM_LBUTTONDOWN is handled (hwndClient and ptDown
// naming that press): GN_CONTEXTMENU when it is a hold (the harness's
// tapAndHold, or a live press held 500 ms, with SHRG_LONGDELAY 1000 ms,
// within 5 pixels: shim::ui::waitForHold), with SHRG_NOTIFYPARENT also
// WM_NOTIFY GN_CONTEXTMENU to the client's parent; 0 at once for a plain tap
// or when no such press is being delivered.
DWORD SHRecognizeGesture(PSHRGINFO info);

namespace shim {

// The input panel as SHSipPreference left it (tests).
bool inputPanelIsDown();

}  // namespace shim

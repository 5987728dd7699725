// The stand-in for the device platform's window library, in one include.
#pragma once

#include "shim/user/Clipboard.h"
#include "shim/user/DialogTemplates.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "shim/user/Menus.h"
#include "shim/user/Messages.h"
#include "shim/user/Painting.h"
#include "shim/user/Queues.h"
#include "shim/user/Resources.h"
#include "shim/user/Styles.h"
#include "shim/user/Windows.h"

#include "zelutils/CrashGuard.h"

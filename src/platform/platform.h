// The platform context: every piece of state the platform layer keeps between
// calls, in a few owned objects, each the state of one module and defined with
// it. The program's entry (and each test program's) creates one and sets it up
// before the first console, key, clock or disk call. The calls that the system
// makes without a context (the console's, the keys', the clock's) take their
// own part of it; every module below them is given its part by its caller. The
// journal's part is handed to the system's routines. Signal handlers reach
// what they restore through the same one pointer, set once before they are
// installed.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"

struct Platform {
  Console console;
  ClockSetting clock;
  JournalFiles journal;
};

// Makes p the context of every platform call from now on; p outlives them all
// (the exit hooks included).
void platform_set_up(Platform &p);
Platform &platform();

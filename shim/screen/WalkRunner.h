// The walk runner: carries out a walk, a text file of steps, through the
// harness as a person would (wait for a page or dialog, tap, tick, type,
// answer a box, check a text, take a snapshot). Like the live screen it is
// part of the simulated device: it knows template ids, control ids and
// labels, never the program's classes.
//
// The steps run from the harness's idle hook, in the modal loop of whichever
// thread shows the current dialog or box, when that thread is idle. Every wait
// is bounded in real time; a failed step ends every modal loop at once (as
// the watchdog does), so a walk never hangs a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shim/user/Answers.h"

namespace shim::screen {

// One step: its line, its text as written (trimmed), the verb and the
// arguments with quotes and escapes resolved.
struct WalkStep {
  int line = 0;
  std::string text;
  std::string verb;
  std::vector<std::string> arguments;
};

struct Walk {
  std::string file;  // as named, for the log lines
  std::vector<WalkStep> steps;
};

// Parses a walk's text; false with "<file>:<line>: <what>" in `error`.
bool parseWalk(const std::string& file, std::string_view text, Walk& walk, std::string& error);
// Reads and parses a walk file.
bool readWalk(const std::filesystem::path& file, Walk& walk, std::string& error);

using WalkLog = std::function<void(const std::string& line)>;

struct WalkOptions {
  WalkLog log;                      // every step's line; standard error when empty
  std::filesystem::path snapshots;  // empty: `snapshot` writes nothing
  std::uint32_t delayMilliseconds = 0;
  std::uint32_t timeoutMilliseconds = 30000;
  bool x11Input = false;      // taps, keys and text through xdotool into the live window
  shim::ui::BoxLayout boxes;  // how the program's message boxes are made
  // The program's dialogs that have a template per screen class, each as
  // the list of its templates' ids: a `page` step names a page by any of
  // them, so that a walk written on one screen goes the same way on every
  // other.
  std::vector<std::vector<int>> templateSets;
  // Asked on the idle thread before each attempt at a step: false holds the
  // walk there (the wait is bounded as every other). A program that drives
  // the wizard under a fake clock lets time pass here and holds the walk
  // until the states it fixes are reached. Empty: never holds.
  std::function<bool()> beforeStep;
  // Asked before a `snapshot` step writes its picture, with its name: what
  // is wrong with what the screen shows (the walk fails with it), or empty.
  // Empty: every picture is taken.
  std::function<std::string(const std::string& name)> checkSnapshot;
};

enum class WalkState { None, Running, Done, Failed };

// Starts the walk (any walk before it is stopped first). False, with one
// line logged, when it cannot start: x11 input without an open live window.
bool startWalk(Walk walk, WalkOptions options);

// What the environment asks for (a program's start).
enum class WalkRequest { None, Started, Refused };
// Starts the walk KORVAN_WALK names, with KORVAN_WALK_SNAPSHOTS,
// KORVAN_WALK_DELAY (milliseconds), KORVAN_WALK_TIMEOUT (seconds) and
// KORVAN_WALK_INPUT ("x11", or "harness" as without it). None when
// KORVAN_WALK is unset or empty; Refused, with one line logged, when the file
// cannot be read or parsed, a setting is invalid or the walk cannot start.
WalkRequest startWalkIfRequested(const WalkLog& log, const shim::ui::BoxLayout& boxes,
                                 std::vector<std::vector<int>> templateSets = {});

WalkState walkState();
// Waits, in real time, until the walk is no longer running; its state.
WalkState waitForWalkEnd(std::chrono::milliseconds limit);
// Ends the walk: one still running fails ("the run ended before this step").
// The state it ended in (None when no walk was started).
WalkState stopWalk();

}  // namespace shim::screen

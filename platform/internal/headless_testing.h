// What the layer's unit tests use to drive the window system in-process.
//
// A test that calls any window call gets the window system started on the
// headless display (240 x 320, virtual clock at 0, no script, no instance
// sockets). From there a test injects input as the display would, moves the
// virtual clock, runs the message loop until nothing is left to do, and
// reads the composed screen. Nothing here sleeps or reads the real clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/internal/display.h"
#include "platform/win_types.h"

namespace host::testing {

// Starts the window system as a test uses it (what the first window call
// does anyway). Aborts when another display is running.
void StartHeadless();

// Input as the display delivers it; screen coordinates. Events wait in the
// input queue until the message loop takes them.
void KeyDown(WORD key, unsigned modifiers = 0, WCHAR ch = 0);
void KeyUp(WORD key, unsigned modifiers = 0);
// Down and up, with the character the key types (letters, digits, space).
void PressKey(WORD key, unsigned modifiers = 0);
void TypeChar(WCHAR ch);
void MouseDown(int x, int y, int button = 0);
void MouseUp(int x, int y, int button = 0);
void MouseMove(int x, int y);
void Tap(int x, int y);
void Wheel(int x, int y, int delta);
void CloseRequest();
void ResizeScreenTo(int width, int height);

// Moves the virtual clock forward; timers then due fire at the next look.
void AdvanceClock(std::uint32_t ms);
std::uint64_t Clock();

// Takes, translates and dispatches messages until none is waiting (or a
// quit request is seen, which stays pending). False when maxMessages were
// handled and there were still more: a window that never stops asking.
bool RunUntilIdle(int maxMessages = 100000);
// Script lines for the headless display; they run, one per idle moment,
// when the program blocks in GetMessageW (as with NIMBREL_SCRIPT).
void FeedScript(std::string_view lines);

// How many times the message loop went to sleep in the display.
std::uint64_t IdleWaits();
// A quit request is pending (and its exit code).
bool QuitRequested(int* code = nullptr);

// The `dump` record as the script command prints it (without the newline).
// It is made by the automation (platform_automation), which every program
// that links `platform` has.
std::string DumpJson();
// The composed screen's pixel (0x00RRGGBB).
std::uint32_t ScreenPixel(int x, int y);
// The title the display shows.
std::string DisplayTitle();

// Forgets every window, posted message, input event, timer-free state and
// quit request, so that a test starts from an empty screen. Window classes
// stay registered.
void Reset();
void ClearMessages();
void ClearInput();

// File watches started from now on poll (once a second, on the display's
// clock) instead of using inotify, as on a network file system.
void PollFileWatches(bool poll);

}  // namespace host::testing

// Polling with a deadline: every wait of the window-test driver goes through here, so none can hang.
#pragma once

#include <windows.h>

#include <functional>

namespace ui_driver {

// The bound on the tool's handling of one action (a click, a key, a box's button, a window opening or
// closing). A guard against a hang only: on a busy 2-core machine Wine can take seconds, and a wait returns
// as soon as what it waits for is there, so a generous bound costs nothing when the tool is right.
constexpr int kActionTimeoutMs = 30000;

// Calls condition every stepMs until it returns true or timeoutMs have passed; returns its last answer.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 20);

// Waits until the thread of `window` has handled every message posted and every key typed to it before the
// call: true once those handlers have returned, or wait in a modal loop of their own (a message box they
// show, which the driver can then answer). What the driver reads afterwards shows their effect.
// How: the driver invalidates the window and waits until it has been painted; a thread is handed WM_PAINT
// only when its queue holds no posted message and no input, so by then the posted click or typed key has
// been taken from the queue. A sent WM_NULL then comes back only once that handler has returned (a handler
// painting at once with RedrawWindow does not answer sent messages meanwhile). Twice, because a paint that
// had already begun when the window was invalidated may validate it before the click is taken.
// A window that is hidden gets no WM_PAINT: for it only the WM_NULL is waited for. A window that is gone
// counts as handled (closing it was the effect).
bool WaitUntilHandled(HWND window, int timeoutMs = kActionTimeoutMs);

}  // namespace ui_driver

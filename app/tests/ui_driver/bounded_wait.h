// Polling with a deadline: every wait of the window-test driver goes through here, so none can hang.
#pragma once

#include <windows.h>

#include <functional>

namespace ui_driver {

// Calls condition every stepMs until it returns true or timeoutMs have passed; returns its last answer.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 20);

}  // namespace ui_driver

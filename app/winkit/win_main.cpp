// The process entry point of a windowed program: hands over to the one application object.
#include <windows.h>

#include "winkit/win_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
  winkit::WinApp* app = winkit::WinApp::Current();
  if (app == nullptr) return 1;
  try {
    return app->Run(instance);
  } catch (...) {
    return 1;  // nothing sensible is left to show; end the process quietly
  }
}

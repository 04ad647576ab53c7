// The application object of the tool: runs the main dialog and ends with it.
#pragma once

#include "winkit/win_app.h"

namespace app {

class CFileClientApp : public winkit::WinApp {
 protected:
  bool InitInstance() override;
};

}  // namespace app

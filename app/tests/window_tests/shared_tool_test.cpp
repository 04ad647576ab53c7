// The shared-tool fixture of the window tests.
#include "shared_tool_test.h"

// Keeps one tool and its folder alive for a whole test suite, and before each test starts the tool
// again if its process or main dialog is gone.
std::unique_ptr<ScratchFolder> SharedToolTest::folder_;
std::unique_ptr<ToolSession> SharedToolTest::tool_;

void SharedToolTest::SetUpTestSuite() {
  folder_ = std::make_unique<ScratchFolder>();
  tool_ = std::make_unique<ToolSession>();
  // The result is not checked here: SetUp finds no usable tool and tries again.
  tool_->Start(folder_->Path());
}

void SharedToolTest::TearDownTestSuite() {
  // The tool ends first, because the folder is its working directory and holds its output file.
  tool_.reset();
  folder_.reset();
}

void SharedToolTest::SetUp() {
  if (tool_->Running() && tool_->Dialog().Exists()) {
    tool_->DismissStrayBoxes();
    return;
  }
  ASSERT_TRUE(tool_->Start(folder_->Path())) << "the tool did not start";
}

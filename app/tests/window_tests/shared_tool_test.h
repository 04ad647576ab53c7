// The fixture of a group of window tests that share one running tool: it is started once per group in a
// scratch folder of its own, and each test starts from a tool with no message box open.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scratch_folder.h"
#include "tool_session.h"

// Names parameterised tests after the name field of their case.
struct ByName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
    return tested.param.name;
  }
};

class SharedToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;  // restarts the tool if an earlier test left it dead

  static ToolSession& Tool() { return *tool_; }
  static ScratchFolder& Folder() { return *folder_; }
  static const ui_driver::RemoteDialog& Dialog() { return tool_->Dialog(); }

 private:
  static std::unique_ptr<ScratchFolder> folder_;
  static std::unique_ptr<ToolSession> tool_;
};

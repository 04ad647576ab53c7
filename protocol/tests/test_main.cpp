// Entry point of the protocol test programs: starts the sockets library before any test runs.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/socket_layer.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Windows Sockets must be started before the first exchange, as the tool's dialog does at start-up.
  if (!net::Startup()) {
    std::fprintf(stderr, "the sockets library could not be started\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

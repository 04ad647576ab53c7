// Entry point of the fleet test programs: the sockets library is started once for the whole run.
#include <gtest/gtest.h>

#include "platform/socket_layer.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!net::Startup()) return 1;
  return RUN_ALL_TESTS();
}

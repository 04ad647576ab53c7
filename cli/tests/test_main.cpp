// Entry point of the halvanectl test programs: the sockets library is started once for the whole run, and
// the journals of runs that name none go to a folder of the run's own, never to the user's home.
#include <gtest/gtest.h>

#include "platform/socket_layer.h"
#include "scoped_journal_folder.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!net::Startup()) return 1;
  const clitest::ScopedJournalFolder journals;
  return RUN_ALL_TESTS();
}

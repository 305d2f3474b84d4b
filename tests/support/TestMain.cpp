// Shared main() of the test programs: runs each process in a fresh directory so
// that the files the runtime writes into the working directory (the debug log,
// settings) never collide between test processes running in parallel. The
// same directory is the process's home, so that nothing a test runs (Qt's
// file dialog history, the settings store, the programs it starts) writes
// into the user's own.

#include "support/TestDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string g_processDir;
}

const std::string &TestProcessDir() { return g_processDir; }

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string base = "/tmp";
  if (const char *tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    base = tmp;
  }
  std::string templ = base + "/tarnvel-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr || chdir(templ.c_str()) != 0) {
    return 2;
  }
  g_processDir = templ;
  setenv("HOME", templ.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (templ + "/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (templ + "/.cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (templ + "/.local/share").c_str(), 1);
  const int rc = RUN_ALL_TESTS();
  // The directory is left behind on failure, or when asked for, so its log can be inspected.
  if (rc == 0 && std::getenv("TARNVEL_KEEP_TEST_DIR") == nullptr) {
    std::string cmd = "rm -rf '" + templ + "'";
    (void)std::system(cmd.c_str());
  }
  return rc;
}

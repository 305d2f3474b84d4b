// The QApplication of the user-interface test programs: created before the
// first test on the offscreen platform (unless the caller chose another) and
// destroyed after the last.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    application = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete application;
    application = nullptr;
  }

private:
  int argc = 1;
  char name[16] = "tarnvel-tests";
  char *argv[2] = {name, nullptr};
  QApplication *application = nullptr;
};

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

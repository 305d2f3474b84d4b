// The main window comes back where it was left: the saved rectangle and the
// maximized flag are applied at start-up, put back onto a screen when they lie
// off every screen, and written again at exit.

#include "WizardTestSupport.h"

#include "app/ProgramSettingsWizard.h"
#include "app/WindowPlacement.h"
#include "comPosix/ProgramSettingsSerializerRegistryPosix.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

namespace {

// Right and bottom are stored one past the last pixel, so width is right - left and height is
// bottom - top: {30, 40, 530, 440} comes back as QRect(30, 40, 500, 400).
struct Stored {
  int32_t left, top, right, bottom, maximized;
};

// The file is removed first so that no key written by an earlier case or test is read back
// alongside the five written here.
void Store(const std::string &p_strPath, const Stored &p_roStored) {
  std::remove(p_strPath.c_str());
  KTX_ProgramSettingsSerializerRegistry store("Settings", p_strPath.c_str());
  store.WriteInt("MainWndLeft", p_roStored.left);
  store.WriteInt("MainWndTop", p_roStored.top);
  store.WriteInt("MainWndRight", p_roStored.right);
  store.WriteInt("MainWndBottom", p_roStored.bottom);
  store.WriteInt("MainWndMax", p_roStored.maximized);
}

// Opens the same settings file and returns what ReadInt leaves in value for p_szKey; value starts
// at 0, and the call is given -7 and the whole int32 range as its further arguments.
int32_t ReadInt(const std::string &p_strPath, const char *p_szKey) {
  KTX_ProgramSettingsSerializerRegistry store("Settings", p_strPath.c_str());
  int32_t value = 0;
  store.ReadInt(p_szKey, value, -7, INT32_MIN, INT32_MAX);
  return value;
}

// One row of the placement table: what is written before start-up, and what the main window must
// show afterwards.
struct PlacementCase {
  const char *what;
  // In screen coordinates relative to the screen's right edge (sx) where marked.
  Stored stored;
  // Lets a row say "this far past the right edge" whatever the primary screen's size.
  bool offRight; // stored left/right are offsets from the screen's right edge
  QRect expected;  // empty: the size the program chooses
  // Such a row is not compared with one rectangle: the right edge must meet the screen's, while
  // the size and top stay as stored.
  bool expectRightOnScreenEdge;
  bool maximized;
};

std::ostream &operator<<(std::ostream &os, const PlacementCase &c) { return os << c.what; }

class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, MainWindowReopensAtTheSavedPlacement) {
  const PlacementCase &c = GetParam();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  Stored stored = c.stored;
  // screen.right() is the last pixel column, so right() + 1 is the first column past the screen.
  // With a 1024-wide screen, left 3000 becomes 4024 and right 3400 becomes 4424.
  if (c.offRight) {
    stored.left += screen.right() + 1;
    stored.right += screen.right() + 1;
  }
  Store("placement.conf", stored);
  RunningWizard wizard("placement.conf");
  ASSERT_TRUE(wizard.Start());
  // A maximized window's geometry() is the maximized one, so the restored rectangle is read from
  // normalGeometry() instead.
  const QRect normal = wizard.Frame()->isMaximized() ? wizard.Frame()->normalGeometry() : wizard.Frame()->geometry();
  EXPECT_EQ(wizard.Frame()->isMaximized(), c.maximized);
  if (c.expectRightOnScreenEdge) {
    // left + width is the window's exclusive right edge, compared with the screen's exclusive
    // right edge.
    EXPECT_EQ(normal.left() + normal.width(), screen.left() + screen.width());
    EXPECT_EQ(normal.width(), stored.right - stored.left);
    EXPECT_EQ(normal.height(), stored.bottom - stored.top);
    EXPECT_EQ(normal.top(), stored.top);
  } else if (!c.expected.isEmpty()) {
    EXPECT_EQ(normal, c.expected);
  } else {
    // The platform may push the window by its frame's width.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The size must match exactly, but the position may drift by up to 8 pixels in x and y
    // together.
    EXPECT_EQ(normal.size(), FirstStartRect(available).size()) << "no saved rectangle: the first start's size";
    EXPECT_LE((normal.center() - FirstStartRect(available).center()).manhattanLength(), 8) << "centred on the screen";
  }
}

// "left edge missing" shows that one -1 among otherwise usable values is enough to discard the
// whole saved rectangle. "maximized" checks the normal rectangle kept behind the maximized window.
INSTANTIATE_TEST_SUITE_P(
    Placements, PlacementTable,
    ::testing::Values(
        PlacementCase{"nothing saved", {-1, -1, -1, -1, 0}, false, QRect(), false, false},
        PlacementCase{"left edge missing: no saved rectangle", {-1, 20, 500, 400, 0}, false, QRect(), false, false},
        PlacementCase{"on the screen", {30, 40, 530, 440, 0}, false, QRect(30, 40, 500, 400), false, false},
        // 3000 pixels right of the screen's right edge: back with its right edge on the screen's.
        PlacementCase{"3000 pixels off the right edge", {3000, 50, 3400, 350, 0}, true, QRect(), true, false},
        PlacementCase{"maximized", {10, 10, 410, 310, 1}, false, QRect(10, 10, 400, 300), false, true}));

// Worked case, 1920 x 1080: four fifths is 1536 x 864, centred at ((1920-1536)/2, (1080-864)/2) =
// (192, 108). On the offset screen, 1880 x 1040 gives 1504 x 832 at (1960+188, 40+104) = (2148,
// 144).
TEST(WindowPlacement, TheFirstStartUsesMostOfTheScreenWithinBounds) {
  struct Case {
    const char *what;
    QRect available;
    QRect expected;
  };
  const Case cases[] = {
      {"a large screen: four fifths, centred", QRect(0, 0, 1920, 1080), QRect(192, 108, 1536, 864)},
      {"a very large screen: no more than 1600 x 1000", QRect(0, 0, 3840, 2160), QRect(1120, 580, 1600, 1000)},
      {"a panel on the left and a second screen's offset", QRect(1960, 40, 1880, 1040), QRect(2148, 144, 1504, 832)},
      {"a small screen: never below 800 x 600", QRect(0, 0, 900, 700), QRect(50, 50, 800, 600)},
      {"a screen smaller than that: all of it", QRect(0, 0, 640, 480), QRect(0, 0, 640, 480)},
  };
  // 3840 x 2160 would give 3072 x 1728, which is capped at 1600 x 1000. A 900 x 700 screen would
  // give 720 x 560, which is raised to 800 x 600. A 640 x 480 screen cannot hold 800 x 600, so the
  // whole screen is used.
  for (const Case &c : cases) {
    EXPECT_EQ(FirstStartRect(c.available), c.expected) << c.what;
  }
}

TEST(WindowPlacement, ExitSavesThePlacementAndTheNextStartRestoresIt) {
  // Starts without a settings file, so the first start uses its own first-start rectangle.
  std::remove("again.conf");
  {
    RunningWizard wizard("again.conf");
    ASSERT_TRUE(wizard.Start());
    wizard.Frame()->setGeometry(60, 70, 640, 480);
    // setGeometry may take effect through events, so the events are pumped until the frame reports
    // the new rectangle; closing earlier would save the old one.
    ASSERT_TRUE(ProcessEventsUntil([&] { return wizard.Frame()->geometry() == QRect(60, 70, 640, 480); }));
    // Closing the frame is what writes the placement. The inner scope then destroys the wizard
    // before the file is read.
    wizard.Frame()->close();
  }
  EXPECT_EQ(ReadInt("again.conf", "MainWndLeft"), 60);
  EXPECT_EQ(ReadInt("again.conf", "MainWndTop"), 70);
  // Exclusive edges again: 60 + 640 = 700 and 70 + 480 = 550.
  EXPECT_EQ(ReadInt("again.conf", "MainWndRight"), 700);
  EXPECT_EQ(ReadInt("again.conf", "MainWndBottom"), 550);
  EXPECT_EQ(ReadInt("again.conf", "MainWndMax"), 0);
  RunningWizard again("again.conf");
  ASSERT_TRUE(again.Start());
  EXPECT_EQ(again.Frame()->geometry(), QRect(60, 70, 640, 480));
}

} // namespace

// The image viewers on the offscreen platform: cells, selection, keys, the
// pictures' orientation and aspect, the camera halves and the progress display,
// checked on the pixels the viewers paint.

#include "imaging/ImageBitmap.h"
#include "imaging/ImagePool.h"
#include "viewers/ImageViewer.h"
#include "viewers/ImageViewerAsync.h"
#include "viewers/ImageViewerVideo.h"

#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// SetPixel takes colours in this layout, red in the low byte, so after the grab these show up as
// Qt::red, Qt::green and Qt::blue for FindColour to match.
constexpr uint32_t c_u32Red = 0x000000FF;   // 0x00BBGGRR
constexpr uint32_t c_u32Green = 0x0000FF00;
constexpr uint32_t c_u32Blue = 0x00FF0000;

// A 24-bit bitmap whose picture is p_u32Top above p_u32Bottom; with p_u32Right
// set, its right half is that colour instead.
KTX_ImageBitmap *MakeBitmap(int32_t p_i32Width, int32_t p_i32Height, uint32_t p_u32Top, uint32_t p_u32Bottom,
                            uint32_t p_u32Right = 0xFFFFFFFF) {
  // The bitmap is heap-allocated and returned to the caller; the tests hand each one to a pool
  // with Put.
  auto *image = new KTX_ImageBitmap();
  EXPECT_EQ(image->Create(p_i32Width, p_i32Height, 24), 0);
  for (int32_t y = 0; y < p_i32Height; ++y) {
    // Stored row y = 0 is the picture's bottom line.
    const bool top = y >= p_i32Height / 2;
    for (int32_t x = 0; x < p_i32Width; ++x) {
      uint32_t colour = top ? p_u32Top : p_u32Bottom;
      // 0xFFFFFFFF means "no right colour". For a width of 640, columns 320 and up take p_u32Right
      // on every row, whatever half the row is in.
      if (p_u32Right != 0xFFFFFFFF && x >= p_i32Width / 2) {
        colour = p_u32Right;
      }
      image->SetPixel(x, y, colour);
    }
  }
  return image;
}

// grab() renders the whole widget, frame included. Converting to RGB32 gives every shot one pixel
// format, so pixelColor compares the same way everywhere.
QImage Shot(QWidget &p_roWidget) { return p_roWidget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Bounding box of the pixels close to p_oColour.
QRect FindColour(const QImage &p_roImage, QColor p_oColour) {
  // An empty QRect united with each matching 1x1 rect grows into the bounding box. If nothing
  // matches it stays empty, which the tests read as "colour not shown".
  QRect box;
  for (int y = 0; y < p_roImage.height(); ++y) {
    for (int x = 0; x < p_roImage.width(); ++x) {
      const QColor c = p_roImage.pixelColor(x, y);
      // A tolerance of 40 per channel lets scaled or blended pixels count. For example, (230, 20,
      // 10) still matches Qt::red.
      if (std::abs(c.red() - p_oColour.red()) < 40 && std::abs(c.green() - p_oColour.green()) < 40 &&
          std::abs(c.blue() - p_oColour.blue()) < 40) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

// Viewer cells as shown in the grabbed widget (the viewport sits inside the frame).
QRect Shown(KTX_ImageViewer &p_roViewer, int32_t p_i32Cell) {
  // GetCellRect is in content coordinates. Subtracting the scroll position gives viewport
  // coordinates, and adding the viewport's position gives the grabbed widget's coordinates.
  return p_roViewer.GetCellRect(p_i32Cell).translated(p_roViewer.viewport()->pos() - p_roViewer.GetScrollPosition());
}

// Each test declares this before its viewer, so the viewer is destroyed first and the pool's
// images are cleared only after that.
class OwnedPool {
public:
  ~OwnedPool() { pool.Clear(); }
  KTX_ImagePool pool;
};

// Counts the images each paint draws.
class CountingViewer : public KTX_ImageViewer {
public:
  using KTX_ImageViewer::KTX_ImageViewer;
  int draws = 0;

protected:
  // The override counts each call and then delegates, so what gets painted is unchanged.
  void DrawCellImage(QPainter &p_roPainter, const QRect &p_roRect, KTX_Image *p_poImage) override {
    ++draws;
    KTX_ImageViewer::DrawCellImage(p_roPainter, p_roRect, p_poImage);
  }
};

} // namespace

TEST(ImageViewer, FixedSlotsWithAnEmptyPoolShowTheEmptyTextInFourCells) {
  OwnedPool owned;
  KTX_ImageViewer viewer;
  viewer.AddStyle(KTX_ImageViewer::c_u32StyleFixedSlots | KTX_ImageViewer::c_u32StyleHorizontal);
  viewer.SetEmptyText("No Image");
  viewer.resize(900, 120);
  viewer.SetImagePool(&owned.pool);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  // With fixed slots there are four cells even though the pool holds no image.
  ASSERT_EQ(viewer.GetCellCount(), 4);
  const QImage shot = Shot(viewer);
  const QColor base = viewer.palette().color(QPalette::Base);
  const QColor text = viewer.palette().color(QPalette::Text);
  for (int32_t i = 0; i < 4; ++i) {
    const QRect cell = Shown(viewer, i);
    ASSERT_FALSE(cell.isEmpty()) << i;
    // A 900-wide strip may not fit every cell. Cells lying outside the grabbed area have no pixels
    // to check.
    if (!shot.rect().contains(cell)) {
      continue; // scrolled out of view
    }
    // The text's ink sits in the cell's middle band.
    const QRect ink = FindColour(shot.copy(cell), text);
    EXPECT_FALSE(ink.isEmpty()) << "cell " << i;
    // One pixel inside the corner, an empty cell shows the Base colour rather than the text.
    EXPECT_EQ(shot.pixelColor(cell.left() + 1, cell.top() + 1), base) << i;
  }
}

TEST(ImageViewer, SelectionIsClampedToTheCells) {
  OwnedPool owned;
  // Slots 0 and 2 hold images and slots 1 and 3 stay empty. That makes two images present.
  owned.pool.Put(MakeBitmap(32, 24, c_u32Red, c_u32Red), 0);
  owned.pool.Put(MakeBitmap(32, 24, c_u32Red, c_u32Red), 2);
  struct Case {
    uint32_t style;
    bool pool;
    int32_t requested;
    int32_t selected;
  };
  // With fixed slots a request is clamped to 0..3: 7 gives 3, -5 gives 0, and -1 stays as "no
  // selection". Without fixed slots only the two images count, so 7 gives 1. Without a pool the
  // result is -1.
  const Case cases[] = {
      {KTX_ImageViewer::c_u32StyleFixedSlots, true, 7, 3},
      {KTX_ImageViewer::c_u32StyleFixedSlots, true, 2, 2},
      {KTX_ImageViewer::c_u32StyleFixedSlots, true, -1, -1},
      {KTX_ImageViewer::c_u32StyleFixedSlots, true, -5, 0},
      // Without fixed slots the images present count, also for a single image.
      {0, true, 7, 1},
      {KTX_ImageViewer::c_u32StyleSingleImage, true, 7, 1},
      {KTX_ImageViewer::c_u32StyleFixedSlots, false, 2, -1},
  };
  for (const Case &c : cases) {
    KTX_ImageViewer viewer;
    viewer.AddStyle(c.style);
    viewer.resize(200, 300);
    if (c.pool) {
      viewer.SetImagePool(&owned.pool);
    }
    int notified = 0;
    viewer.SetNotifyHandler([&](int32_t, int32_t) { ++notified; });
    // Selecting 0 first gives every case the same starting selection.
    viewer.SetSelection(0);
    viewer.SetSelection(c.requested);
    EXPECT_EQ(viewer.GetSelection(), c.selected) << c.style << " " << c.requested;
    // The handler counts calls, so any notification from a programmatic selection would show here.
    EXPECT_EQ(notified, 0) << "SetSelection does not notify";
  }
}

TEST(ImageViewer, AClickSelectsTheCellUnderThePointAndNotifiesTheParent) {
  OwnedPool owned;
  // The second constructor argument is the id the notify handler later receives.
  KTX_ImageViewer viewer(nullptr, 1008);
  viewer.AddStyle(KTX_ImageViewer::c_u32StyleFixedSlots | KTX_ImageViewer::c_u32StyleHorizontal);
  viewer.resize(900, 120);
  viewer.SetImagePool(&owned.pool);
  std::vector<std::pair<int32_t, int32_t>> notes;
  viewer.SetNotifyHandler([&](int32_t id, int32_t code) { notes.emplace_back(id, code); });
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  // The click position is in viewport coordinates, so the scroll position is subtracted from the
  // cell's content coordinates.
  QTest::mouseClick(viewer.viewport(), Qt::LeftButton, Qt::NoModifier,
                    viewer.GetCellRect(1).center() - viewer.GetScrollPosition());
  EXPECT_EQ(viewer.GetSelection(), 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], std::make_pair(1008, -100));
  // The same cell again changes nothing and says nothing.
  QTest::mouseClick(viewer.viewport(), Qt::LeftButton, Qt::NoModifier,
                    viewer.GetCellRect(1).center() - viewer.GetScrollPosition());
  EXPECT_EQ(notes.size(), 1u);
  EXPECT_TRUE(viewer.hasFocus());
}

TEST(ImageViewer, KeysMoveTheSelectionAlongTheListsDirection) {
  OwnedPool owned;
  struct Case {
    uint32_t style;
    Qt::Key key;
    int32_t from;
    int32_t to;
  };
  const uint32_t strip = KTX_ImageViewer::c_u32StyleFixedSlots | KTX_ImageViewer::c_u32StyleHorizontal;
  const uint32_t list = KTX_ImageViewer::c_u32StyleFixedSlots;
  // In a horizontal strip Left and Right move the selection and Down does nothing. In a vertical
  // list Up and Down move it and Right does nothing. End and Home jump to slots 3 and 0, and Down
  // on the last slot stays there.
  const Case cases[] = {
      {strip, Qt::Key_Right, 1, 2}, {strip, Qt::Key_Left, 1, 0}, {strip, Qt::Key_Down, 1, 1},
      {strip, Qt::Key_End, 0, 3},   {strip, Qt::Key_Home, 3, 0}, {list, Qt::Key_Down, 1, 2},
      {list, Qt::Key_Up, 1, 0},     {list, Qt::Key_Right, 1, 1}, {list, Qt::Key_Down, 3, 3},
      // The cells of a list 300 wide and 100 high are taller than the client area: a page is no cell.
      {list, Qt::Key_PageDown, 1, 1}, {list, Qt::Key_PageUp, 2, 2},
  };
  for (const Case &c : cases) {
    KTX_ImageViewer viewer;
    viewer.AddStyle(c.style);
    // The strip gets room for several cells. The list is short enough that one cell is taller than
    // the client area.
    viewer.resize(c.style == strip ? QSize(600, 120) : QSize(300, 100));
    viewer.SetImagePool(&owned.pool);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.SetSelection(c.from);
    QTest::keyClick(&viewer, c.key);
    EXPECT_EQ(viewer.GetSelection(), c.to) << c.style << " key " << c.key << " from " << c.from;
    // A newly selected cell is scrolled into view.
    if (c.to != c.from) {
      // The cell is brought into viewport coordinates. It is visible if it overlaps the viewport's
      // rectangle at all.
      const QRect shown = viewer.GetCellRect(c.to).translated(-viewer.GetScrollPosition());
      EXPECT_TRUE(shown.intersects(viewer.viewport()->rect())) << c.key;
    }
  }
}

TEST(ImageViewer, SingleImageKeepsTheDisplayAspectAndThePicturesTopUp) {
  OwnedPool owned;
  // 720 x 240 shown at vertical scale 2: aspect 720 : 480 (3 : 2), letterboxed in a wide window.
  owned.pool.Put(MakeBitmap(720, 240, c_u32Red, c_u32Green), 0);
  KTX_ImageViewer viewer;
  viewer.AddStyle(KTX_ImageViewer::c_u32StyleSingleImage | KTX_ImageViewer::c_u32StyleKeepAspect |
                  KTX_ImageViewer::c_u32StyleFixedSlots);
  // A vertical scale of 2 shows the 240 rows at a height of 480, so the expected shape is 720 /
  // 480 = 1.5.
  viewer.SetVerticalScale(2, false);
  // At 300 high the picture is about 450 wide, well under 800, so background bands remain left and
  // right.
  viewer.resize(800, 300);
  viewer.SetImagePool(&owned.pool);
  viewer.SetSelection(0);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  const QImage shot = Shot(viewer);
  const QRect red = FindColour(shot, Qt::red);
  const QRect green = FindColour(shot, Qt::green);
  ASSERT_FALSE(red.isEmpty());
  ASSERT_FALSE(green.isEmpty());
  // The picture's top line (red) is shown on top.
  EXPECT_LT(red.center().y(), green.center().y());
  const QRect picture = red | green;
  EXPECT_NEAR(double(picture.width()) / picture.height(), 1.5, 0.03);
  // Centred, with background left and right and nothing painted black.
  const QRect cell = Shown(viewer, 0);
  EXPECT_NEAR(picture.center().x(), cell.center().x(), 2);
  // Two pixels inside the cell's left edge, on its centre line, lies in a letterbox band, which
  // must be the Base colour.
  EXPECT_EQ(shot.pixelColor(cell.left() + 2, cell.center().y()), viewer.palette().color(QPalette::Base));
  EXPECT_TRUE(FindColour(shot, Qt::black).isEmpty());
}

TEST(ImageViewer, OnePaintDrawsEachVisibleImageOnceAndFillsTheRestWithTheWindowColour) {
  OwnedPool owned;
  owned.pool.Put(MakeBitmap(64, 48, c_u32Blue, c_u32Blue), 0);
  owned.pool.Put(MakeBitmap(64, 48, c_u32Blue, c_u32Blue), 1);
  CountingViewer viewer;
  viewer.AddStyle(KTX_ImageViewer::c_u32StyleFixedSlots | KTX_ImageViewer::c_u32StyleHorizontal);
  viewer.resize(900, 120);
  viewer.SetImagePool(&owned.pool);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  // An opaque viewport means the viewer paints every pixel itself. That is why the gap between
  // cells must be painted explicitly.
  EXPECT_TRUE(viewer.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
  // show() has already painted. Resetting the count means only the paint done by the grab is
  // counted.
  viewer.draws = 0;
  const QImage shot = Shot(viewer);
  // Two images give two draws; the two empty slots call no DrawCellImage.
  EXPECT_EQ(viewer.draws, 2);
  // Between the cells: the window colour.
  const QRect first = Shown(viewer, 0);
  const QRect second = Shown(viewer, 1);
  EXPECT_EQ(shot.pixelColor((first.right() + second.left()) / 2, first.center().y()),
            viewer.palette().color(QPalette::Base));
  // The blue pixels span exactly from the first cell's corner to the second cell's, so each image
  // fills its cell.
  EXPECT_EQ(FindColour(shot, Qt::blue), first | second);
}

TEST(ImageViewerVideo, ShowsTheChosenCamerasHalf) {
  OwnedPool owned;
  // A side-by-side frame 640 wide: left camera red, right camera blue.
  owned.pool.Put(MakeBitmap(640, 240, c_u32Red, c_u32Red, c_u32Blue), 0);
  struct Case {
    int32_t camera;
    bool red;
    bool blue;
    double aspect;
  };
  // Camera 0 shows the whole frame at 640 / (240 × 2) ≈ 1.33. Cameras 1 and 2 show the left (red)
  // or right (blue) half, each at 320 / 480.
  const Case cases[] = {{0, true, true, 640.0 / 480}, {1, true, false, 320.0 / 480}, {2, false, true, 320.0 / 480}};
  for (const Case &c : cases) {
    KTX_ImageViewerVideo viewer;
    viewer.AddStyle(KTX_ImageViewer::c_u32StyleSingleImage | KTX_ImageViewer::c_u32StyleKeepAspect |
                    KTX_ImageViewer::c_u32StyleFixedSlots);
    viewer.SetVerticalScale(2, false);
    viewer.SetCamera(c.camera);
    viewer.resize(600, 400);
    viewer.SetImagePool(&owned.pool);
    viewer.SetSelection(0);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    const QImage shot = Shot(viewer);
    const QRect red = FindColour(shot, Qt::red);
    const QRect blue = FindColour(shot, Qt::blue);
    EXPECT_EQ(!red.isEmpty(), c.red) << c.camera;
    EXPECT_EQ(!blue.isEmpty(), c.blue) << c.camera;
    const QRect picture = red | blue;
    EXPECT_NEAR(double(picture.width()) / picture.height(), c.aspect, 0.03) << c.camera;
  }
}

TEST(ImageViewerAsync, TheProgressHidesTheSelectedImageOrSitsBelowIt) {
  OwnedPool owned;
  owned.pool.Put(MakeBitmap(320, 240, c_u32Red, c_u32Red), 0);
  // The same checks run once with the progress over the image and once with the text below it.
  for (bool below : {false, true}) {
    KTX_ImageViewerAsync viewer;
    viewer.AddStyle(KTX_ImageViewer::c_u32StyleSingleImage | KTX_ImageViewer::c_u32StyleKeepAspect |
                    KTX_ImageViewer::c_u32StyleFixedSlots);
    if (below) {
      viewer.SetTextBelow();
    }
    viewer.resize(500, 400);
    viewer.SetImagePool(&owned.pool);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    // Without a selection there is nothing to show progress over.
    viewer.ShowProgress(120, 10, 100);
    EXPECT_FALSE(viewer.IsProgressShown());
    viewer.SetSelection(0);
    viewer.ShowProgress(120, 10, 100);
    ASSERT_TRUE(viewer.IsProgressShown());
    EXPECT_EQ(viewer.GetProgressText(), "Reading image...");
    EXPECT_EQ(viewer.GetProgressBar()->maximum(), 100);
    viewer.SetProgress(60);
    EXPECT_EQ(viewer.GetProgressBar()->value(), 60);
    // Pending events run before the grab, so the progress widgets are laid out and painted.
    QApplication::processEvents();
    QImage shot = Shot(viewer);
    const QRect red = FindColour(shot, Qt::red);
    // The bar's geometry is relative to the viewport. Adding the viewport's position puts it in
    // the grabbed widget's coordinates, like the red box.
    const QRect bar = viewer.GetProgressBar()->geometry().translated(viewer.viewport()->pos());
    if (below) {
      ASSERT_FALSE(red.isEmpty());
      EXPECT_GT(bar.top(), red.bottom()) << "the bar sits below the image";
    } else {
      EXPECT_TRUE(red.isEmpty()) << "the progress hides the image";
      const QRect cell = Shown(viewer, 0);
      // Placed over the image, the bar is centred vertically in the cell, give or take 2 pixels.
      EXPECT_NEAR(bar.center().y(), cell.center().y(), 2);
    }
    // The text can be replaced while the progress is shown, for example with an error message.
    viewer.SetProgressText(100, "Error reading image: KTX_RC_TIMEOUT");
    EXPECT_EQ(viewer.GetProgressText(), "Error reading image: KTX_RC_TIMEOUT");
    viewer.HideProgress();
    EXPECT_FALSE(viewer.IsProgressShown());
    shot = Shot(viewer);
    // Once the progress is hidden, the image is painted again in both layouts.
    EXPECT_FALSE(FindColour(shot, Qt::red).isEmpty());
  }
}

TEST(ImageViewer, TheWheelScrollsTheListByThreeSixteenthsOfACellPerNotch) {
  OwnedPool owned;
  KTX_ImageViewer viewer;
  viewer.AddStyle(KTX_ImageViewer::c_u32StyleFixedSlots);
  viewer.resize(300, 200);
  viewer.SetImagePool(&owned.pool);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  // Four list cells in a 200-high viewport overflow, so the vertical bar has a range to scroll.
  ASSERT_GT(viewer.verticalScrollBar()->maximum(), 0);
  // The scroll step is derived from one cell's height.
  const int extent = viewer.GetCellRect(0).height();
  QWheelEvent down(QPointF(50, 50), viewer.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewer.viewport(), &down);
  // A delta of -120 is one notch down. The division happens first: a cell 200 high gives 200 / 16
  // = 12, then 12 × 3 = 36.
  EXPECT_EQ(viewer.GetScrollPosition().y(), extent / 16 * 3);
  // Shift turns the other bar, which a list does not show: nothing moves.
  QWheelEvent sideways(QPointF(50, 50), viewer.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                       Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
  // Shift aims the wheel at the horizontal bar. A list has nothing to scroll there, so the
  // position stays at the previous value.
  QApplication::sendEvent(viewer.viewport(), &sideways);
  EXPECT_EQ(viewer.GetScrollPosition(), QPoint(0, extent / 16 * 3));
}

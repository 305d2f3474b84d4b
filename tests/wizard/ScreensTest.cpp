// Renders every page of the running program, with an emulated sensor selected,
// at 1024 x 768 and 1600 x 1000 into <build>/screens/<help name>-<W>x<H>.png,
// and checks on the way that the controls sit where their layout expressions
// put them and that nothing leaves its page. The Install page is shown in the
// middle of putting software on a second emulated sensor.

#include "WizardTestSupport.h"

#include "GeometryWnd.h"
#include "config/ConfigCalibration.h"
#include "imaging/CalibrationPointSet.h"
#include "model/Sensor.h"
#include "operations/DeviceState.h"
#include "operations/StateMachineGUI.h"
#include "pages/WizardPageConfigureCalibration.h"
#include "pages/WizardPageConfigureLayout.h"
#include "pages/WizardPageDeviceImage.h"
#include "pages/WizardPageInstall.h"
#include "pages/WizardPageSelectDevice.h"
#include "pages/WizardPageVideo.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"
#include "sensor-sim/SensorSim.h"
#include "viewers/ImageViewer.h"
#include "sensor-sim/SimSoftwareImage.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QSlider>

#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The emulated waiting-area sensor every page works on, with the identity the
// Front Panel page shows.
KTX_SimSensorConfig ScreenSensor() {
  KTX_SimSensorConfig sensor;
  sensor.u16Port = 0;
  sensor.aMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  sensor.u32HardwareVersion = 3;
  sensor.oBootLoaderVersion = KTX_Version(1, 2, 4, "", KTX_DateTime(2016, 1, 5, 9, 30, 0));
  sensor.oSoftwareVersion = KTX_Version(2, 3, 17, "a", KTX_DateTime(2017, 6, 1, 12, 0, 0));
  sensor.strDescription = "Kerb west";
  return sensor;
}

// Ground points of the scene as a calibration would click them: spread over the
// picture, each right point with its left partner one ground disparity further.
void GiveGroundPoints(KTX_Sensor *p_poSensor) {
  const int32_t w = p_poSensor->GetImageWidth();
  const int32_t h = p_poSensor->GetImageHeight();
  int32_t added = 0;
  KTX_CalibrationPoint first{};
  for (int32_t i = 0; i < 40 && added < 9; ++i) {
    const double x = w * (0.2 + 0.6 * ((i * 7) % 10) / 9.0);
    const double y = h * (0.25 + 0.7 * (i % 8) / 7.0);
    const double d = KTX_SampleScene::GroundDisparity(w, h, y);
    if (KTX_SampleScene::SeesGround(KTX_SampleScene::WAITING_AREA, 1, w, h, 0, x, y) &&
        KTX_SampleScene::SeesGround(KTX_SampleScene::WAITING_AREA, 0, w, h, 0, x + d, y)) {
      p_poSensor->GetCalibrationPoints()->AddPoint(static_cast<int32_t>((x + d) * 256), static_cast<int32_t>(y * 256),
                                                   static_cast<int32_t>(x), static_cast<int32_t>(y));
      if (added == 0) {
        first.i32RightX = static_cast<int32_t>(x);
        first.i32RightY = static_cast<int32_t>(y);
      }
      ++added;
    }
  }
  EXPECT_GE(added, 5);
  // The first point is the seed, so that the grid lines agree around it.
  const KTX_CalibrationPointSet *points = p_poSensor->GetCalibrationPoints();
  for (int32_t i = 0; i < points->GetPointCount(); ++i) {
    if (points->GetPoint(i).i32RightX == first.i32RightX && points->GetPoint(i).i32RightY == first.i32RightY) {
      p_poSensor->GetCalibrationSettings()->SetSeedPointIndex(i);
    }
  }
  p_poSensor->RecomputeCalibration();
}

// Waits until the page has no device work running and every report was handled.
bool Quiet(KTX_WizardPage *p_poPage) {
  return ProcessEventsUntil([&] { return p_poPage->GetStateMachine()->GetChildCount() == 0 &&
                                         p_poPage->GetStateMachine()->GetPendingCount() == 0; }, 20000);
}

const QStringList c_oPages = {"Select Device", "Front Panel", "Aim Sensor",  "Operations Log",
                              "Install",       "Configure",   "Device Image", "Operation",
                              "Properties",    "Calibration", "Layout",       "Verify Configuration"};

// The page's help name: its help file's name without "interface_" and ".htm".
QString HelpName(KTX_WizardPageHost *p_poHost) {
  return QFileInfo(p_poHost->GetHelpFilePath()).completeBaseName().mid(QString("interface_").size());
}

// The bindings of a page made by the main view (every page is a CGeometryWnd form).
const Geometry::CResizeCtlList *Bindings(KTX_WizardPage *p_poPage, QSize &p_roInitial) {
  auto *wrapped = dynamic_cast<const Geometry::CGeometryState *>(p_poPage);
  if (wrapped == nullptr) {
    return nullptr;
  }
  p_roInitial = wrapped->GetInitialClientSize();
  return &wrapped->GetResizeList();
}

class Screens : public ::testing::TestWithParam<QSize> {};

TEST_P(Screens, EveryPageRendersWithItsControlsWhereTheirExpressionsPutThem) {
  const QSize size = GetParam();
  const QDir out(KTX_SCREENS_DIR);
  ASSERT_TRUE(out.mkpath("."));
  // The emulator outlives the program, whose pages end their device work first.
  // Its second sensor takes the software installation that the Install page shows.
  KTX_SimOptions options;
  KTX_SimSensorConfig installed = ScreenSensor();
  installed.aDeviceId = {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
  installed.aMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
  installed.strDescription = "Kerb east";
  installed.u32RebootMs = 300;
  installed.u32FlashMs = 300;
  options.voSensors = {ScreenSensor(), installed};
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK) << sim.GetError();
  RunningWizard wizard("screens.conf");
  ASSERT_TRUE(wizard.Start());
  // The emulated sensor found by a search, the simulated ones the Select Device
  // page creates beside it; the emulated one selected, with a new configuration
  // and what an operation-log upload leaves behind. Its pictures come from its
  // cameras on the Device Image page.
  auto *select = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(select, nullptr);
  select->GetAddressCombo()->setEditText(QString("127.0.0.1:%1").arg(sim.GetUdpPort(0)));
  QTest::mouseClick(select->GetFindButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return select->GetList()->topLevelItemCount() == 1 &&
                                              select->GetStatus()->text() == "Search complete"; }, 30000));
  KTX_Sensor *sensor = select->GetRowSensor(0);
  select->GetAddressCombo()->setEditText(QString("127.0.0.1:%1").arg(sim.GetUdpPort(1)));
  QTest::mouseClick(select->GetFindButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return select->GetList()->topLevelItemCount() == 2 &&
                                              select->GetStatus()->text() == "Search complete"; }, 30000))
      << select->GetList()->topLevelItemCount() << " " << select->GetStatus()->text().toStdString();
  QTest::mouseClick(select->GetSimulateButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return select->GetList()->topLevelItemCount() == 4; }, 30000));
  KTX_Sensor *target = nullptr;
  for (int row = 0; row < 2; ++row) {
    if (select->GetRowSensor(row) == sensor) {
      select->GetList()->setCurrentItem(select->GetList()->topLevelItem(row));
    } else {
      target = select->GetRowSensor(row);
    }
  }
  ASSERT_NE(target, nullptr);
  ASSERT_NE(sensor, nullptr);
  ASSERT_EQ(wizard.Model()->GetSelectedSensor(), sensor);
  ASSERT_EQ(sensor->CreateNewConfiguration(), KTX_RC_OK);
  sensor->SetName(u"Kerb west");
  wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  sensor->GetOperationLogLines() = {"2017 08 10 07:00:02 Boot: normal program, configuration CRC good",
                                    "2017 08 10 07:00:03 Video: left and right cameras locked",
                                    "2017 08 10 09:41:17 Configuration written by the wizard",
                                    "2017 08 10 09:41:20 Reboot requested (normal program)"};
  select->GetList()->viewport()->update();
  wizard.Frame()->resize(size);
  ASSERT_TRUE(ProcessEventsUntil([&] { return wizard.Frame()->size() == size; }));

  // Every link's text fits the navigation bar, every button's caption its button.
  KTX_LinkWindow *links = wizard.Links();
  for (const QString &name : c_oPages) {
    QTreeWidgetItem *node = FindLink(links, name);
    ASSERT_NE(node, nullptr);
    const int right = links->visualItemRect(node).left() + QFontMetrics(links->font()).horizontalAdvance(name);
    EXPECT_LT(right, links->viewport()->width()) << name.toStdString();
  }
  for (QPushButton *button : {wizard.Host()->GetNextButton(), wizard.Host()->GetPrevButton(), wizard.Host()->GetHelpButton()}) {
    EXPECT_LE(button->sizeHint().width(), button->width() + 1) << button->text().toStdString();
    EXPECT_TRUE(wizard.Host()->rect().contains(button->geometry())) << button->text().toStdString();
  }

  for (const QString &name : c_oPages) {
    ClickLink(wizard.Links(), name);
    ASSERT_EQ(wizard.Current(), name);
    QApplication::processEvents();
    KTX_WizardPage *page = wizard.Host()->GetVisiblePage();
    ASSERT_NE(page, nullptr);
    if (auto *video = dynamic_cast<KTX_WizardPageVideo *>(page)) {
      // A live picture of the sensor, one camera at the stream's QVGA (the
      // snapshots of the later pages come at that size).
      video->OnCommand(KTX_WizardPageVideo::c_iLeftCamera);
      video->OnCommand(KTX_WizardPageVideo::c_iQvga);
      video->GetQualitySlider()->setValue(15);
      ASSERT_TRUE(Quiet(page));
      video->OnCommand(KTX_WizardPageVideo::c_iPlay);
      ASSERT_TRUE(ProcessEventsUntil([&] { return video->GetFrameCount() > 0; }, 20000));
    } else if (auto *images = dynamic_cast<KTX_WizardPageDeviceImage *>(page)) {
      // Two snapshots from the sensor's cameras in slots 0 and 1, the first one selected.
      for (int32_t slot = 0; slot < 2; ++slot) {
        if (slot > 0) {
          images->GetStrip()->setFocus();
          QTest::keyClick(images->GetStrip(), Qt::Key_Right);
        }
        ASSERT_EQ(sensor->GetSelectedIndex(), slot);
        QPushButton *get = nullptr;
        for (QPushButton *button : page->findChildren<QPushButton *>()) {
          get = button->text() == "Get &Image" ? button : get;
        }
        ASSERT_NE(get, nullptr);
        QTest::mouseClick(get, Qt::LeftButton);
        ASSERT_TRUE(ProcessEventsUntil([&] { return images->GetDisplayPool().Get(static_cast<uint32_t>(slot)) != nullptr; }, 20000));
      }
      QTest::keyClick(images->GetStrip(), Qt::Key_Home);
      ASSERT_EQ(sensor->GetSelectedIndex(), 0);
      GiveGroundPoints(sensor);
    } else if (auto *layout = dynamic_cast<KTX_WizardPageConfigureLayout *>(page)) {
      // The detector the page made for the sensor, with its first region.
      ASSERT_EQ(sensor->GetDetectorCount(), 1);
      EXPECT_TRUE(layout->IsImageShown());
    }
    ASSERT_TRUE(Quiet(page));
    QApplication::processEvents();
    if (auto *calibration = dynamic_cast<KTX_WizardPageConfigureCalibration *>(page)) {
      // The grid, rendered once the page's timer has run out.
      ASSERT_TRUE(ProcessEventsUntil([&] { return calibration->GetRenderCount() > 0 && !calibration->GetTimer()->isActive(); }));
      QApplication::processEvents();
    }

    auto *install = dynamic_cast<KTX_WizardPageInstall *>(page);
    if (install != nullptr) {
      // Newer software going onto the second sensor, shown while the image
      // is sent: the page is drawn as it stands when the transfer is under way.
      wizard.Model()->SelectSensor(target);
      const KTX_Version newer{2, 4, 0, "b", KTX_DateTime(2018, 2, 3, 4, 5, 6)};
      const std::vector<uint8_t> bytes =
          KTX_SimSoftwareImage::BuildSoftwareFile(3, newer, std::vector<uint8_t>(600000, 0x5A));
      char cwd[1024];
      ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
      const std::string path = std::string(cwd) + "/tarnvel-2.4.0.ktxbin";
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      install->GetFileCombo()->setEditText(QString::fromStdString(path));
      ASSERT_TRUE(install->GetStartButton()->isEnabled());
      QTest::mouseClick(install->GetStartButton(), Qt::LeftButton);
      ASSERT_TRUE(ProcessEventsUntil(
          [&] { return install->GetStatus()->text() == "Downloading..." && install->GetProgress()->value() >= 40; },
          60000))
          << install->GetStatus()->text().toStdString();
      EXPECT_EQ(install->GetElapsed()->text().size(), 5);
    }

    // Every child lies inside its page, and every label's text fits its width.
    for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
      EXPECT_TRUE(page->rect().contains(child->geometry())) << name.toStdString();
    }
    for (QLabel *label : page->findChildren<QLabel *>()) {
      if (!label->wordWrap()) {
        EXPECT_LE(label->sizeHint().width(), label->width()) << name.toStdString() << ": " << label->text().toStdString();
      }
    }
    // Bound controls stand where the layout engine computes.
    QSize initial;
    const Geometry::CResizeCtlList *list = Bindings(page, initial);
    if (list != nullptr) {
      EXPECT_FALSE(list->GetBindings().empty());
      for (const auto &binding : list->GetBindings()) {
        const Geometry::CRect expected = Geometry::CResizeCtlList::Place(*binding, initial.width(), initial.height(),
                                                                         page->width(), page->height());
        QWidget *control = nullptr;
        for (QWidget *child : page->findChildren<QWidget *>()) {
          if (Geometry::ToRect(child->geometry()) == expected) {
            control = child;
          }
        }
        EXPECT_NE(control, nullptr) << name.toStdString() << ": control " << binding->c_i32ControlId;
      }
    }

    const QString file = out.filePath(QString("%1-%2x%3.png").arg(HelpName(wizard.Host())).arg(size.width()).arg(size.height()));
    const QImage image = wizard.Frame()->grab().toImage();
    EXPECT_EQ(image.size(), size);
    ASSERT_TRUE(image.save(file)) << file.toStdString();
    if (install != nullptr) {
      // The installation is stopped and the first sensor chosen again for the other pages.
      KTX_StateMachineGUI *machine = install->GetStateMachine();
      machine->Abort();
      ASSERT_TRUE(ProcessEventsUntil(
          [&] { return machine->GetChildCount() == 0 && machine->GetPendingCount() == 0; }, 30000));
      wizard.Model()->SelectSensor(sensor);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Screens, ::testing::Values(QSize(1024, 768), QSize(1600, 1000)),
                         [](const auto &p_roInfo) {
                           return std::to_string(p_roInfo.param.width()) + "x" + std::to_string(p_roInfo.param.height());
                         });

} // namespace

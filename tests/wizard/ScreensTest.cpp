// Renders every page of the running program, with a simulated sensor selected,
// at 1024 x 768 and 1600 x 1000 into <build>/screens/<help name>-<W>x<H>.png,
// and checks on the way that the controls sit where their layout expressions
// put them and that nothing leaves its page. The Install page is shown in the
// middle of putting software on an emulated sensor.

#include "TestSensor.h"
#include "WizardTestSupport.h"

#include "GeometryWnd.h"
#include "buffers/BufferFixed.h"
#include "imaging/ImageJpeg.h"
#include "model/Sensor.h"
#include "operations/DeviceState.h"
#include "operations/StateMachineGUI.h"
#include "pages/WizardPageInstall.h"
#include "pages/WizardPageSelectDevice.h"
#include "pages/WizardPageVideo.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"
#include "sensor-sim/SensorSim.h"
#include "sensor-sim/SimSoftwareImage.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QComboBox>

#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Real pictures for the pages that show snapshots: the sample scenes as the
// sensor's stored snapshots 0 and 1.
void GiveSamplePictures(KTX_Sensor *p_poSensor) {
  const KTX_SampleScene::Kind kinds[] = {KTX_SampleScene::WAITING_AREA, KTX_SampleScene::ON_CROSSING};
  for (int32_t slot = 0; slot < 2; ++slot) {
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(KTX_SampleScene::EncodeStacked(kinds[slot], KTX_SampleScene::c_i32SampleWidth,
                                             KTX_SampleScene::c_i32SampleHeight, 0, 90, jpeg),
              0);
    KTX_BufferFixed source(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    source.SetStackVariable();
    auto *image = new KTX_ImageJpeg();
    ASSERT_EQ(image->Load(&source), 0);
    ASSERT_EQ(p_poSensor->SetImage(image, slot, true), 0);
  }
  p_poSensor->SelectImage(0);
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
  // An emulated sensor on 127.0.0.1, found by a search, for the installation.
  KTX_SimOptions options;
  KTX_SimSensorConfig emulated;
  emulated.u16Port = 0;
  emulated.u32Model = 2;
  emulated.strDescription = "Emulated sensor";
  emulated.u32RebootMs = 300;
  emulated.u32FlashMs = 300;
  options.voSensors.push_back(emulated);
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK) << sim.GetError();
  RunningWizard wizard("screens.conf");
  ASSERT_TRUE(wizard.Start());
  auto *select = dynamic_cast<KTX_WizardPageSelectDevice *>(wizard.Host()->GetVisiblePage());
  ASSERT_NE(select, nullptr);
  select->GetAddressCombo()->setEditText(QString("127.0.0.1:%1").arg(sim.GetUdpPort(0)));
  QTest::mouseClick(select->GetFindButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return select->GetStatus()->text() == "Search complete"; }, 30000));
  ASSERT_EQ(select->GetList()->topLevelItemCount(), 1);
  KTX_Sensor *target = select->GetRowSensor(0);
  // The simulated sensors the Select Device page creates, the first one
  // selected, given everything every page needs and what a front-panel read and
  // an operation-log upload leave behind.
  QTest::mouseClick(select->GetSimulateButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return select->GetList()->topLevelItemCount() == 3; }, 30000));
  KTX_Sensor *sensor = wizard.Model()->GetSelectedSensor();
  ASSERT_NE(sensor, target);
  ASSERT_NE(sensor, nullptr);
  CompleteTestSensor(sensor);
  GiveSamplePictures(sensor);
  sensor->SetName(u"Simulated sensor 1");
  KTX_DeviceState *device = sensor->GetDeviceState();
  const KTX_DeviceAddress::MacAddress mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  device->SetMacAddress(mac);
  device->SetHardwareVersion(3);
  device->SetSoftwareVersion(KTX_Version(2, 3, 17, "a", KTX_DateTime(2017, 6, 1, 12, 0, 0)));
  device->SetBootLoaderVersion(KTX_Version(1, 2, 4, "", KTX_DateTime(2016, 1, 5, 9, 30, 0)));
  device->SetTime(KTX_DateTime(2017, 8, 10, 21, 9, 14));
  device->SetTimeOfLastBoot(KTX_DateTime(2017, 8, 10, 7, 0, 2));
  device->SetTimeOfLastModeChange(KTX_DateTime(2017, 8, 10, 7, 0, 2));
  device->SetTimeOfCompile(KTX_DateTime(2017, 6, 1, 12, 0, 0));
  device->SetProgramId(3);
  device->SetProgramMode(768);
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
      // A live picture of the simulated sensor, one camera.
      video->OnCommand(KTX_WizardPageVideo::c_iLeftCamera);
      video->OnCommand(KTX_WizardPageVideo::c_iPlay);
      ASSERT_TRUE(ProcessEventsUntil([&] { return video->GetFrameCount() > 0; }));
      QApplication::processEvents();
    }

    auto *install = dynamic_cast<KTX_WizardPageInstall *>(page);
    if (install != nullptr) {
      // Newer software going onto the emulated sensor, shown while the image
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
      // The installation is stopped and the simulated sensor chosen again for the other pages.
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

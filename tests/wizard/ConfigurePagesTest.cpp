// The Operation and Properties pages driven as a user does: values typed and
// clicked into the controls, the pages left through the navigation, and what
// reached the sensor's configuration, its editable fields and the program
// settings checked afterwards.

#include "TestSensor.h"
#include "WizardTestSupport.h"

#include "app/ProgramSettingsWizard.h"
#include "host/IpAddressEdit.h"
#include "host/LinkStatic.h"
#include "buffers/BufferHeap.h"
#include "pages/WizardPageConfigureLayout.h"
#include "pages/WizardPageConfigureOperation.h"
#include "viewers/WizardDrawToolWnd.h"
#include "operations/DeviceState.h"
#include "runtime/ReturnCode.h"

#include <QMenu>
#include "pages/WizardPageConfigureProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Operation = KTX_WizardPageConfigureOperation;
using Properties = KTX_WizardPageConfigureProperties;

// A running program with a configured sensor selected, on page p_szPage.
class ConfigurePage : public ::testing::Test {
protected:
  void Open(const char *p_szPage) {
    ASSERT_TRUE(wizard.Start());
    sensor = CompleteTestSensor(NewTestSensor());
    detection = sensor->GetDetectionSettings();
    ASSERT_NE(detection, nullptr);
    wizard.Model()->AddSensor(sensor);
    wizard.Model()->SelectSensor(sensor);
    ClickLink(wizard.Links(), p_szPage);
    ASSERT_EQ(wizard.Visible(), p_szPage);
  }
  // Leaves the page through the navigation, runs p_oAway (the page stored
  // itself by then) and comes back to the page.
  void LeaveAndReturn(const char *p_szPage, const std::function<void()> &p_oAway = {}) {
    ClickLink(wizard.Links(), "Layout");
    ASSERT_EQ(wizard.Current(), "Layout");
    if (p_oAway) {
      p_oAway();
    }
    ClickLink(wizard.Links(), p_szPage);
    ASSERT_EQ(wizard.Visible(), p_szPage);
  }
  template <class Page> Page *Visible() { return dynamic_cast<Page *>(wizard.Host()->GetVisiblePage()); }

  RunningWizard wizard;
  KTX_Sensor *sensor = nullptr;
  KTX_ConfigDetection *detection = nullptr;
};

// ---- Operation ----

class OperationPage : public ConfigurePage {
protected:
  void SetUp() override { Open("Operation"); }
  Operation *Page() { return Visible<Operation>(); }
  QLineEdit *Edit(int32_t p_i32Id) { return static_cast<QLineEdit *>(Page()->GetControl(p_i32Id)); }
  QLabel *Label(int32_t p_i32Id) { return static_cast<QLabel *>(Page()->GetControl(p_i32Id)); }
  // Picks a mode in the list with the mouse and the keyboard of its popup.
  void PickMode(int p_iItem) {
    auto *list = static_cast<QComboBox *>(Page()->GetControl(Operation::IDC_MODE));
    list->setFocus();
    QTest::keyClick(list, p_iItem > list->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list->currentIndex(), p_iItem);
  }
};

struct DelayCase {
  const char *szTyped;
  uint32_t u32Stored; // milliseconds in the configuration after leaving
  const char *szShownAgain;
  const char *szMessage; // nullptr: no message
};

TEST_F(OperationPage, DelayTimesAreStoredInWholeMillisecondsOrRefusedWithTheirMessage) {
  const DelayCase cases[] = {
      {"15", 15000, "15.00", nullptr},
      {"12.3456", 12345, "12.35", nullptr},
      {"0", 0, "0.00", nullptr},
      {"not a number", 0, "0.00", nullptr},
      {"15.01", 2500, "2.50", "Invalid delay time.  Valid values are between 0.00 and 15.00."},
      {"-1", 2500, "2.50", "Invalid delay time.  Valid values are between 0.00 and 15.00."},
  };
  for (const DelayCase &c : cases) {
    SCOPED_TRACE(c.szTyped);
    LeaveAndReturn("Operation", [&] {
      detection->SetDelay(2500);
      sensor->SetConfigurationModified(false);
    });
    EXPECT_EQ(Edit(Operation::IDC_EDIT_A)->text(), "2.50");
    TypeInto(Edit(Operation::IDC_EDIT_A), c.szTyped);
    MessageBoxCatcher boxes;
    ClickLink(wizard.Links(), "Layout");
    EXPECT_EQ(wizard.Current(), "Layout"); // the page is always left
    EXPECT_EQ(detection->GetDelay(), c.u32Stored);
    EXPECT_TRUE(sensor->IsConfigurationModified());
    EXPECT_EQ(boxes.texts, c.szMessage != nullptr ? QStringList{c.szMessage} : QStringList{});
    ClickLink(wizard.Links(), "Operation");
    EXPECT_EQ(Edit(Operation::IDC_EDIT_A)->text(), c.szShownAgain);
  }
}

TEST_F(OperationPage, ARefusedDelayStopsTheEditsAfterItButTheOutputSettingsAreStillStored) {
  LeaveAndReturn("Operation", [&] { detection->SetExtend(4000); });
  TypeInto(Edit(Operation::IDC_EDIT_A), "20");
  TypeInto(Edit(Operation::IDC_EDIT_B), "7");
  QTest::mouseClick(Page()->GetControl(Operation::IDC_INITIAL_OFF), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  MessageBoxCatcher boxes;
  ClickLink(wizard.Links(), "Layout");
  EXPECT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(detection->GetExtend(), 4000u);
  EXPECT_EQ(detection->GetInitialStateOff(), 1);
}

TEST_F(OperationPage, SwitchingToLaneLightStoresTheNormalEditsUncheckedAndShowsTheOnTimes) {
  LeaveAndReturn("Operation", [&] {
    detection->SetMinOnTime(1500);
    detection->SetExtend(3000);
    detection->SetMaxOnTime(45000);
  });
  EXPECT_EQ(Label(Operation::IDC_LABEL_A)->text(), "&Delay time:");
  EXPECT_TRUE(Page()->GetControl(Operation::IDC_EDIT_C)->isHidden());
  const int ioTop = Page()->GetControl(Operation::IDC_IO_GROUP)->y();

  TypeInto(Edit(Operation::IDC_EDIT_A), "99"); // out of range, but the mode change does not check
  TypeInto(Edit(Operation::IDC_EDIT_B), "3.5");
  PickMode(1);
  EXPECT_EQ(detection->GetDelay(), 99000u);
  EXPECT_EQ(detection->GetTriggerMode(), KTX_TRIGGER_MODE_LANE_LIGHT);
  EXPECT_EQ(Label(Operation::IDC_LABEL_A)->text(), "Mi&n. on time:");
  EXPECT_EQ(Label(Operation::IDC_LABEL_B)->text(), "Extend &time:");
  EXPECT_EQ(Label(Operation::IDC_LABEL_C)->text(), "M&ax. on time:");
  EXPECT_EQ(Edit(Operation::IDC_EDIT_A)->text(), "1.50");
  EXPECT_EQ(Edit(Operation::IDC_EDIT_B)->text(), "3.50");
  EXPECT_EQ(Edit(Operation::IDC_EDIT_C)->text(), "45.00");
  EXPECT_FALSE(Page()->GetControl(Operation::IDC_EDIT_C)->isHidden());
  // The I/O group moves down by the third row and stays there through a resize.
  const int ioShifted = Page()->GetControl(Operation::IDC_IO_GROUP)->y();
  EXPECT_GT(ioShifted, ioTop);
  EXPECT_GT(ioShifted, Page()->GetControl(Operation::IDC_EDIT_C)->geometry().bottom());
  wizard.Frame()->resize(wizard.Frame()->size() + QSize(40, 40));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Page()->GetControl(Operation::IDC_IO_GROUP)->y() == ioShifted; }));

  // The lane-light mode's checks on leaving.
  TypeInto(Edit(Operation::IDC_EDIT_C), "61");
  MessageBoxCatcher boxes;
  ClickLink(wizard.Links(), "Layout");
  EXPECT_EQ(boxes.texts, QStringList{"Invalid maximum on time.  Valid values are between 0.00 and 60.00."});
  EXPECT_EQ(detection->GetMaxOnTime(), 45000u);
  EXPECT_EQ(detection->GetMinOnTime(), 1500u);

  // Back to normal: the delay typed before the switch is shown.
  ClickLink(wizard.Links(), "Operation");
  PickMode(0);
  EXPECT_EQ(Edit(Operation::IDC_EDIT_A)->text(), "99.00");
  EXPECT_TRUE(Page()->GetControl(Operation::IDC_EDIT_C)->isHidden());
  EXPECT_EQ(Page()->GetControl(Operation::IDC_IO_GROUP)->y(), ioTop + 40 * 0);
}

TEST_F(OperationPage, OutputContactsAreStoredAsClickedAndTheHiddenSensitivityIsKept) {
  LeaveAndReturn("Operation", [&] {
    detection->SetSensitivity(3);
    detection->SetFailsafeMode(0);
    detection->SetOnState(1);
  });
  EXPECT_TRUE(static_cast<QRadioButton *>(Page()->GetControl(Operation::IDC_FAILSAFE_OPEN))->isChecked());
  EXPECT_TRUE(static_cast<QRadioButton *>(Page()->GetControl(Operation::IDC_ON_CLOSED))->isChecked());
  EXPECT_TRUE(Page()->GetControl(Operation::IDC_SENSITIVITY)->isHidden());
  QTest::mouseClick(Page()->GetControl(Operation::IDC_FAILSAFE_CLOSED), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  QTest::mouseClick(Page()->GetControl(Operation::IDC_ON_OPEN), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  ClickLink(wizard.Links(), "Layout");
  EXPECT_EQ(detection->GetFailsafeMode(), 1);
  EXPECT_EQ(detection->GetOnState(), 0);
  EXPECT_EQ(detection->GetSensitivity(), 3);
}

// ---- Properties ----

const QColor c_oRed(255, 0, 0);

class PropertiesPage : public ConfigurePage {
protected:
  void SetUp() override {
    Open("Properties");
    // The network values of a default configuration.
    LeaveAndReturn("Properties", [&] {
      sensor->SetIpAddress(u"192.168.0.101");
      sensor->SetNetworkMask(u"0.0.0.0");
      sensor->SetGateway(u"0.0.0.0");
    });
  }
  Properties *Page() { return Visible<Properties>(); }
  CIpAddressEdit *Address(int32_t p_i32Id) { return static_cast<CIpAddressEdit *>(Page()->GetControl(p_i32Id)); }
  // Types a dotted address into an address field; each key goes where the
  // focus is, which the field moves on after a third digit or a dot.
  void TypeAddress(int32_t p_i32Id, const QString &p_strText) {
    TypeInto(Address(p_i32Id)->GetField(0), QString());
    for (const QChar ch : p_strText) {
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    }
  }
  bool Red(int32_t p_i32LabelId) {
    return static_cast<QLabel *>(Page()->GetControl(p_i32LabelId))->palette().color(QPalette::WindowText) == c_oRed;
  }
  // Which of address, mask and gateway labels are red, as "AMG" with "-" for a plain one.
  std::string RedLabels() {
    std::string red;
    red += Red(Properties::IDC_ADDRESS_LABEL) ? 'A' : '-';
    red += Red(Properties::IDC_MASK_LABEL) ? 'M' : '-';
    red += Red(Properties::IDC_GATEWAY_LABEL) ? 'G' : '-';
    return red;
  }
};

TEST_F(PropertiesPage, TheDefaultSettingsShowNoRedLabelAndADisabledGateway) {
  EXPECT_EQ(Address(Properties::IDC_ADDRESS)->GetText(), "192.168.0.101");
  EXPECT_EQ(RedLabels(), "---");
  EXPECT_FALSE(Address(Properties::IDC_GATEWAY)->isEnabled());
  EXPECT_TRUE(Page()->GetControl(Properties::IDC_PORT)->isHidden());
}

struct NetworkCase {
  const char *szAddress;
  const char *szMask;
  const char *szGateway; // nullptr: leave the gateway as it is
  int32_t i32Result;
  const char *szRed;
};

TEST_F(PropertiesPage, TypedAddressesMarkTheLabelsOfTheirProblem) {
  const NetworkCase cases[] = {
      {"192.168.0.101", "255.255.255.0", nullptr, 7, "AMG"},
      {"192.168.0.101", "255.255.255.0", "192.168.0.1", 0, "---"},
      {"192.168.0.255", "255.255.255.0", nullptr, 4, "AM-"},
      {"192.168.0.0", "255.255.255.0", nullptr, 5, "AM-"},
      {"192.168.0.255", "255.0.255.0", nullptr, 2, "-M-"},
      {"0.0.0.0", "255.255.255.0", nullptr, 1, "A--"},
      {"192.168.0.1", "255.255.255.0", "192.168.0.1", 6, "A-G"},
  };
  for (const NetworkCase &c : cases) {
    SCOPED_TRACE(std::string(c.szAddress) + " / " + c.szMask);
    TypeAddress(Properties::IDC_ADDRESS, c.szAddress);
    TypeAddress(Properties::IDC_MASK, c.szMask);
    EXPECT_TRUE(Address(Properties::IDC_GATEWAY)->isEnabled());
    if (c.szGateway != nullptr) {
      TypeAddress(Properties::IDC_GATEWAY, c.szGateway);
    }
    EXPECT_EQ(Address(Properties::IDC_ADDRESS)->GetText(), c.szAddress);
    EXPECT_EQ(Page()->GetCheckResult(), c.i32Result);
    EXPECT_EQ(RedLabels(), c.szRed);
  }
}

TEST_F(PropertiesPage, AZeroMaskDisablesTheGatewayAndANewMaskBringsBackTheGatewayTypedBefore) {
  TypeAddress(Properties::IDC_MASK, "255.255.255.0");
  TypeAddress(Properties::IDC_GATEWAY, "192.168.0.1");
  TypeAddress(Properties::IDC_MASK, "0.0.0.0");
  EXPECT_FALSE(Address(Properties::IDC_GATEWAY)->isEnabled());
  EXPECT_EQ(Address(Properties::IDC_GATEWAY)->GetText(), "0.0.0.0");
  TypeAddress(Properties::IDC_MASK, "255.255.0.0");
  EXPECT_TRUE(Address(Properties::IDC_GATEWAY)->isEnabled());
  EXPECT_EQ(Address(Properties::IDC_GATEWAY)->GetText(), "192.168.0.1");
}

TEST_F(PropertiesPage, LeavingStoresEveryFieldAndOnlyNonZeroAddressesBecomeThePreviousOnes) {
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  LeaveAndReturn("Properties", [&] {
    settings->c_u32PreviousNetMask = 0xFFFF0000u;
    sensor->SetPort(5150);
    sensor->SetIpAddress(u"010.001.002.003");
    sensor->SetConfigurationModified(false);
  });
  EXPECT_EQ(Address(Properties::IDC_ADDRESS)->GetText(), "10.1.2.3");
  TypeInto(Page()->GetControl(Properties::IDC_NAME), "Kerb north");
  QTest::mouseClick(Page()->GetControl(Properties::IDC_NOTES), Qt::LeftButton);
  QTest::keyClicks(Page()->GetControl(Properties::IDC_NOTES), "line 1");
  QTest::keyClick(Page()->GetControl(Properties::IDC_NOTES), Qt::Key_Return);
  QTest::keyClicks(Page()->GetControl(Properties::IDC_NOTES), "line 2");
  EXPECT_EQ(wizard.Current(), "Properties"); // Enter went into the notes, not to the Next button
  ClickLink(wizard.Links(), "Layout");
  EXPECT_EQ(sensor->GetName(), u"Kerb north");
  EXPECT_EQ(sensor->GetNotes(), u"line 1\nline 2");
  EXPECT_EQ(sensor->GetIpAddress(), u"10.1.2.3");
  EXPECT_EQ(sensor->GetNetworkMask(), u"0.0.0.0");
  EXPECT_EQ(sensor->GetGateway(), u"0.0.0.0");
  EXPECT_EQ(sensor->GetPort(), 5150);
  EXPECT_TRUE(sensor->IsConfigurationModified());
  EXPECT_EQ(settings->c_u32PreviousAddress, 0x0A010203u);
  EXPECT_EQ(settings->c_u32PreviousNetMask, 0xFFFF0000u); // the zero mask left it alone
  // The settings were written: a fresh read of the store gives the same values.
  settings->c_u32PreviousAddress = 0;
  ASSERT_EQ(settings->Read(), 0);
  EXPECT_EQ(settings->c_u32PreviousAddress, 0x0A010203u);

  // Leaving without a change still marks the configuration modified.
  ClickLink(wizard.Links(), "Properties");
  sensor->SetConfigurationModified(false);
  ClickLink(wizard.Links(), "Layout");
  EXPECT_TRUE(sensor->IsConfigurationModified());
}

TEST_F(PropertiesPage, TheLinkLoadsThePreviousSettingsByClickEnterOrSpace) {
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  settings->c_u32PreviousAddress = 0xC0A80A05u; // 192.168.10.5
  settings->c_u32PreviousNetMask = 0xFFFFFF00u;
  settings->c_u32PreviousGateway = 0;
  auto *link = static_cast<KTX_LinkStatic *>(Page()->GetControl(Properties::IDC_LOAD_PREVIOUS));
  QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(4, link->height() / 2));
  EXPECT_EQ(Address(Properties::IDC_ADDRESS)->GetText(), "192.168.10.5");
  EXPECT_EQ(Address(Properties::IDC_MASK)->GetText(), "255.255.255.0");
  EXPECT_EQ(Address(Properties::IDC_GATEWAY)->GetText(), "0.0.0.0");
  EXPECT_TRUE(Address(Properties::IDC_GATEWAY)->isEnabled());
  EXPECT_EQ(RedLabels(), "AMG");
  EXPECT_TRUE(Address(Properties::IDC_ADDRESS)->GetField(3)->hasFocus());

  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    TypeAddress(Properties::IDC_ADDRESS, "10.0.0.1");
    settings->c_u32PreviousGateway = 0xC0A80A01u;
    link->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return link->hasFocus(); }));
    QTest::keyClick(link, key);
    EXPECT_EQ(Address(Properties::IDC_ADDRESS)->GetText(), "192.168.10.5");
    EXPECT_EQ(Address(Properties::IDC_GATEWAY)->GetText(), "192.168.10.1");
    EXPECT_EQ(RedLabels(), "---");
    EXPECT_EQ(wizard.Current(), "Properties"); // the key stayed with the link
    settings->c_u32PreviousGateway = 0;
  }
}

} // namespace

// ---- Layout ----

namespace {

using Layout = KTX_WizardPageConfigureLayout;

std::vector<KTX_RegionPoint> CornersOf(KTX_Detector *p_poDetector, uint32_t p_u32Region) {
  KTX_RegionPoint corners[4];
  p_poDetector->GetCorners(p_u32Region, corners);
  return {corners, corners + 4};
}

class LayoutPage : public ConfigurePage {
protected:
  // A sensor of hardware model p_i32Model in its normal program without a
  // detector, its 320 x 240 snapshot selected.
  void OpenWithModel(int32_t p_i32Model) {
    ASSERT_TRUE(wizard.Start());
    sensor = ShapeTestSensor(NewTestSensor("Simulated sensor 1", p_i32Model), true, 0, 4, 0);
    sensor->GetDeviceState()->SetProgramId(KTX_DeviceState::c_u32NormalProgramId);
    detection = sensor->GetDetectionSettings();
    wizard.Model()->AddSensor(sensor);
    wizard.Model()->SelectSensor(sensor);
    ClickLink(wizard.Links(), "Layout");
    ASSERT_EQ(wizard.Visible(), "Layout");
  }
  Layout *Page() { return Visible<Layout>(); }
  KTX_Detector *Detector() { return detection->GetDetectorCount() > 0 ? detection->GetDetector(0) : nullptr; }
  // Where an image point of the right camera is shown in the viewer's viewport.
  QPoint Shown(QPoint p_oImage) {
    KTX_DrawToolPedCall *tool = Page()->GetRegionTool();
    return Page()->GetViewer()->ViewToViewport(QPoint(tool->ImageToViewX(p_oImage.x()), tool->ImageToViewY(p_oImage.y())));
  }
};

using R = KTX_RegionPoint;

// A right click through the window system, which turns it into a context-menu request as the platform does.
void RightClick(QWidget *p_poWidget, QPoint p_oAt) {
  QWidget *top = p_poWidget->window();
  QTest::mouseClick(top->windowHandle(), Qt::RightButton, Qt::NoModifier, p_poWidget->mapTo(top, p_oAt));
}

TEST_F(LayoutPage, AWaitingAreaSensorGetsACallDetectorWhoseRegionsStackFromTheTop) {
  OpenWithModel(1);
  KTX_Detector *detector = Detector();
  ASSERT_NE(detector, nullptr);
  EXPECT_EQ(detector->GetType(), KTX_DETECTOR_PED_CALL);
  ASSERT_EQ(detector->GetRegionCount(), 1u);
  // W 320, H 240, three regions at most: half 160, x0 80, g 48, y0 = (n + 1) * 48.
  EXPECT_EQ(CornersOf(detector, 0), (std::vector<R>{{80, 48}, {240, 48}, {240, 96}, {80, 96}}));
  QTest::mouseClick(Page()->GetAddButton(), Qt::LeftButton);
  EXPECT_EQ(CornersOf(detector, 1), (std::vector<R>{{80, 96}, {240, 96}, {240, 144}, {80, 144}}));
  QTest::mouseClick(Page()->GetAddButton(), Qt::LeftButton);
  EXPECT_EQ(detector->GetRegionCount(), 3u);
  EXPECT_FALSE(Page()->GetAddButton()->isEnabled());
  EXPECT_TRUE(Page()->GetDeleteButton()->isEnabled());

  // Deleting takes the last region; deleting the only one removes the detector.
  QTest::mouseClick(Page()->GetDeleteButton(), Qt::LeftButton);
  QTest::mouseClick(Page()->GetDeleteButton(), Qt::LeftButton);
  EXPECT_EQ(detector->GetRegionCount(), 1u);
  QTest::mouseClick(Page()->GetDeleteButton(), Qt::LeftButton);
  EXPECT_EQ(Detector(), nullptr);
  EXPECT_TRUE(Page()->GetAddButton()->isEnabled());
  EXPECT_FALSE(Page()->GetDeleteButton()->isEnabled());
  // "&Add Region" creates the detector again with its first region.
  QTest::mouseClick(Page()->GetAddButton(), Qt::LeftButton);
  ASSERT_NE(Detector(), nullptr);
  EXPECT_EQ(Detector()->GetRegionCount(), 1u);
}

TEST_F(LayoutPage, AnOnCrossingSensorGetsAnExtendDetectorWithItsKerbSidesOn) {
  OpenWithModel(2);
  ASSERT_NE(Detector(), nullptr);
  EXPECT_EQ(Detector()->GetType(), KTX_DETECTOR_PED_EXTEND);
  EXPECT_TRUE(Detector()->HasOutput(0, KTX_OUTPUT_SIDE_0));
  EXPECT_TRUE(Detector()->HasOutput(0, KTX_OUTPUT_SIDE_2));
  EXPECT_FALSE(Detector()->HasOutput(0, KTX_OUTPUT_SIDE_1));
}

// A vehicle-call sensor's detector cannot be made, an unknown model has none.
class LayoutPageWithoutDetector : public LayoutPage, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LayoutPageWithoutDetector, LeavesThePageWithoutRegionsAndAddEnabled) {
  OpenWithModel(GetParam());
  EXPECT_EQ(Detector(), nullptr);
  EXPECT_TRUE(Page()->GetAddButton()->isEnabled());
  EXPECT_FALSE(Page()->GetDeleteButton()->isEnabled());
  QTest::mouseClick(Page()->GetAddButton(), Qt::LeftButton);
  EXPECT_EQ(Detector(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Models, LayoutPageWithoutDetector, ::testing::Values(0, 3, 7));

// Regions added, deleted or excluded on the page are unsaved work.
TEST_F(LayoutPage, AddingDeletingOrExcludingARegionMarksTheConfigurationModified) {
  OpenWithModel(1);
  QMenu *menu = Page()->GetContextMenu();
  struct Step {
    const char *szWhat;
    std::function<void()> fnDo;
    uint32_t u32Regions; // afterwards
  };
  const std::vector<Step> steps{
      {"add", [&] { QTest::mouseClick(Page()->GetAddButton(), Qt::LeftButton); }, 2},
      {"delete", [&] { QTest::mouseClick(Page()->GetDeleteButton(), Qt::LeftButton); }, 1},
      {"exclude",
       [&] {
         RightClick(Page()->GetViewer()->viewport(), Shown(QPoint(120, 60)));
         ASSERT_TRUE(ProcessEventsUntil([&] { return menu->isVisible(); }));
         QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(Page()->GetExcludeAction()).center());
         EXPECT_TRUE(Detector()->HasOutput(0, KTX_OUTPUT_EXCLUDED));
       },
       1},
      {"delete the last region", [&] { QTest::mouseClick(Page()->GetDeleteButton(), Qt::LeftButton); }, 0},
      {"add the first region again", [&] { QTest::mouseClick(Page()->GetAddButton(), Qt::LeftButton); }, 1},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.szWhat);
    sensor->SetConfigurationModified(false); // as after a save
    step.fnDo();
    EXPECT_EQ(Detector() != nullptr ? Detector()->GetRegionCount() : 0u, step.u32Regions);
    EXPECT_TRUE(sensor->IsConfigurationModified());
  }
}

// A configuration that replaces the sensor's while a corner is being dragged
// (a read finishing in the background) takes the dragged detector with the old
// configuration: the drag ends with the button and moves nothing of the new one.
TEST_F(LayoutPage, AConfigurationLoadedDuringACornerDragEndsTheDrag) {
  OpenWithModel(1);
  auto *heap = new KTX_BufferHeap();
  ASSERT_EQ(sensor->SerializeConfiguration(heap, false), KTX_RC_OK);
  QWidget *viewport = Page()->GetViewer()->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, Shown(QPoint(80, 48)));
  ASSERT_EQ(Page()->GetRegionTool()->GetHover().i32Kind, KTX_DrawToolPedCall::KTX_HOVER_CORNER);
  QTest::mouseMove(viewport, Shown(QPoint(60, 30)));

  ASSERT_EQ(sensor->LoadConfiguration(heap), KTX_RC_OK);
  wizard.Model()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_SENSOR, sensor);
  detection = sensor->GetDetectionSettings();
  ASSERT_NE(Detector(), nullptr);
  EXPECT_EQ(Page()->GetRegionTool()->GetHover().poDetector, nullptr);

  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, Shown(QPoint(40, 20)));
  EXPECT_EQ(CornersOf(Detector(), 0), (std::vector<R>{{80, 48}, {240, 48}, {240, 96}, {80, 96}}));
}

TEST_F(LayoutPage, TheMouseSwitchesOutputsOnTheShownImageAndTheContextMenuExcludesARegion) {
  OpenWithModel(1);
  sensor->SetConfigurationModified(false);
  QWidget *viewport = Page()->GetViewer()->viewport();
  // The middle of the region (80..240, 48..96) switches its presence output.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Shown(QPoint(160, 72)));
  EXPECT_TRUE(Detector()->HasOutput(0, KTX_OUTPUT_PRESENCE));
  EXPECT_TRUE(sensor->IsConfigurationModified());

  // A right click inside the region opens the menu with "&Exclude Region" enabled and unchecked.
  RightClick(viewport, Shown(QPoint(120, 60)));
  QMenu *menu = Page()->GetContextMenu();
  ASSERT_TRUE(ProcessEventsUntil([&] { return menu->isVisible(); }));
  EXPECT_TRUE(Page()->GetExcludeAction()->isEnabled());
  EXPECT_FALSE(Page()->GetExcludeAction()->isChecked());
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(Page()->GetExcludeAction()).center());
  EXPECT_TRUE(Detector()->HasOutput(0, KTX_OUTPUT_EXCLUDED));
  EXPECT_FALSE(Detector()->HasOutput(0, KTX_OUTPUT_PRESENCE));

  // Outside every region the command is disabled.
  RightClick(viewport, Shown(QPoint(20, 200)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return menu->isVisible(); }));
  EXPECT_FALSE(Page()->GetExcludeAction()->isEnabled());
  menu->close();
}

} // namespace

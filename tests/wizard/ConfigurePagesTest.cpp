// The Operation and Properties pages driven as a user does: values typed and
// clicked into the controls, the pages left through the navigation, and what
// reached the sensor's configuration, its editable fields and the program
// settings checked afterwards.

#include "TestSensor.h"
#include "WizardTestSupport.h"

#include "app/ProgramSettingsWizard.h"
#include "host/IpAddressEdit.h"
#include "host/LinkStatic.h"
#include "pages/WizardPageConfigureOperation.h"
#include "pages/WizardPageConfigureProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <functional>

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

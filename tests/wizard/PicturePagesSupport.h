#pragma once
// Driving the pages that fetch pictures and configurations against the sensor
// emulator: an emulated sensor reached through the running program's own
// reactor and channels, and the answers to the modal dialogs a page opens.

#include "WizardTestSupport.h"

#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "model/Sensor.h"
#include "operations/DeviceState.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"
#include "sensor-sim/SensorSim.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Answers the modal dialogs in the order they come, as a user would: presses a
// message box's button or picks a file. Every message box's text is recorded;
// a dialog nobody expected is recorded and cancelled.
class DialogAnswers {
public:
  DialogAnswers() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
    timer.start();
  }
  // The next message box is answered with p_eButton.
  void Press(QMessageBox::StandardButton p_eButton) {
    actions.push_back([this, p_eButton](QWidget *p_poDialog) {
      auto *box = qobject_cast<QMessageBox *>(p_poDialog);
      if (box == nullptr || box->button(p_eButton) == nullptr) {
        return false;
      }
      messages.push_back(box->text().toStdString());
      box->button(p_eButton)->click();
      return true;
    });
  }
  // The next file dialog picks p_strPath (an empty path cancels it).
  void Pick(const std::string &p_strPath) {
    actions.push_back([this, p_strPath](QWidget *p_poDialog) {
      auto *dialog = qobject_cast<QFileDialog *>(p_poDialog);
      if (dialog == nullptr) {
        return false;
      }
      filters.push_back(dialog->nameFilters().join("|").toStdString());
      suffixes.push_back(dialog->defaultSuffix().toStdString());
      if (p_strPath.empty()) {
        dialog->reject();
      } else {
        dialog->selectFile(QString::fromStdString(p_strPath));
        static_cast<QDialog *>(dialog)->accept();
      }
      return true;
    });
  }
  bool Done() const { return actions.empty(); }

  std::vector<std::string> messages;
  std::vector<std::string> unexpected;
  std::vector<std::string> filters;
  std::vector<std::string> suffixes;

private:
  void Poll() {
    QWidget *dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || !dialog->isVisible()) {
      return;
    }
    if (!actions.empty() && actions.front()(dialog)) {
      actions.pop_front();
      return;
    }
    if (actions.empty()) {
      auto *box = qobject_cast<QMessageBox *>(dialog);
      unexpected.push_back(box != nullptr ? box->text().toStdString() : dialog->metaObject()->className());
      if (auto *modal = qobject_cast<QDialog *>(dialog)) {
        modal->reject();
      }
    }
  }

  QTimer timer;
  std::deque<std::function<bool(QWidget *)>> actions;
};

// The running program with an emulator beside it.
class EmulatedWizard {
public:
  static KTX_SimSensorConfig Sensor(int32_t p_i32Number) {
    KTX_SimSensorConfig sensor;
    sensor.u16Port = 0;
    sensor.aDeviceId[7] = static_cast<uint8_t>(p_i32Number);
    sensor.aMac[5] = static_cast<uint8_t>(p_i32Number);
    sensor.u32RebootMs = 200;
    sensor.u32FlashMs = 200;
    return sensor;
  }

  bool Start(const std::vector<KTX_SimSensorConfig> &p_voSensors) {
    KTX_SimOptions options;
    options.voSensors = p_voSensors;
    sim = std::make_unique<KTX_SensorSim>(options);
    if (sim->Start() != KTX_RC_OK) {
      ADD_FAILURE() << sim->GetError();
      return false;
    }
    return wizard.Start();
  }
  // A sensor object for emulated sensor p_i32Sensor, added to the model and selected.
  KTX_Sensor *AddSensor(int32_t p_i32Sensor) {
    const std::string text = "127.0.0.1:" + std::to_string(sim->GetUdpPort(p_i32Sensor));
    KTX_DeviceAddress address;
    address.SetStackVariable();
    EXPECT_EQ(address.Parse(text.c_str()), KTX_RC_OK) << text;
    KTX_Channel *channel = nullptr;
    EXPECT_EQ(wizard.Model()->GetChannelList()->GetChannel(address, channel), KTX_RC_OK);
    auto *device = new KTX_DeviceState(false);
    device->SetAddress(address);
    device->SetChannel(channel);
    device->SetHardwareModel(1);
    device->SetPresent(true);
    auto *sensor = new KTX_Sensor(device);
    device->Delete();
    wizard.Model()->AddSensor(sensor);
    wizard.Model()->SelectSensor(sensor);
    return sensor;
  }

  // Clicks the link and waits for the page to show.
  bool Go(const char *p_szPage) {
    ClickLink(wizard.Links(), p_szPage);
    return ProcessEventsUntil([&] { return wizard.Visible() == p_szPage; });
  }

  // The page of class Page (the pages carry no meta-object of their own: found by their C++ type).
  template <class Page> Page *Find() const {
    for (QWidget *widget : wizard.Host()->findChildren<QWidget *>()) {
      if (auto *page = dynamic_cast<Page *>(widget)) {
        return page;
      }
    }
    return nullptr;
  }

  // The program goes first (its pages end their operations), then the emulator.
  std::unique_ptr<KTX_SensorSim> sim;
  RunningWizard wizard;
};

inline void Click(QPushButton *p_poButton) {
  ASSERT_NE(p_poButton, nullptr);
  ASSERT_TRUE(p_poButton->isEnabled()) << p_poButton->text().toStdString();
  QTest::mouseClick(p_poButton, Qt::LeftButton);
}

template <class Page> QPushButton *ButtonOf(Page *p_poPage, const char *p_szCaption) {
  for (QPushButton *button : p_poPage->template findChildren<QPushButton *>()) {
    if (button->text() == p_szCaption) {
      return button;
    }
  }
  ADD_FAILURE() << "no button " << p_szCaption;
  return nullptr;
}

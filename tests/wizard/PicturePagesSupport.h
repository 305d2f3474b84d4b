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

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Answers the modal dialogs in the order they come, as a user would: presses a
// message box's button or picks a file. Every message box's text is recorded;
// a dialog nobody expected is recorded and cancelled, and so is one the next
// answer does not fit or that stays open after it was answered (a box the file
// dialog opens itself, say): a test fails on what it recorded rather than hang
// inside a modal loop that nothing ends.
class DialogAnswers {
public:
  // How long a dialog may stay up without an answer that fits it.
  static constexpr qint64 c_i64PatienceMs = 5000;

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
  // The next file dialog picks p_strPath (an empty path cancels it). The name is
  // typed into the dialog's name field as a user would, and the dialog is
  // accepted only once it reports that file as its choice; the accept runs from
  // the event loop, so a box it opens is answered like any other dialog.
  void Pick(const std::string &p_strPath) {
    actions.push_back([this, p_strPath](QWidget *p_poDialog) {
      auto *dialog = qobject_cast<QFileDialog *>(p_poDialog);
      if (dialog == nullptr) {
        return false;
      }
      if (p_strPath.empty()) {
        RecordFileDialog(dialog);
        dialog->reject();
        return true;
      }
      const QString path = QString::fromStdString(p_strPath);
      if (!Chooses(dialog, path)) {
        dialog->selectFile(path);
      }
      // The dialog leaves its name field alone while that has the focus.
      if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"); name != nullptr && !Chooses(dialog, path)) {
        name->setText(path);
      }
      if (!Chooses(dialog, path)) {
        return false;
      }
      RecordFileDialog(dialog);
      QMetaObject::invokeMethod(
          dialog,
          [guarded = QPointer<QFileDialog>(dialog)] {
            if (guarded != nullptr && guarded->isVisible()) {
              static_cast<QDialog *>(guarded.data())->accept();
            }
          },
          Qt::QueuedConnection);
      return true;
    });
  }
  bool Done() const { return actions.empty(); }

  std::vector<std::string> messages;
  std::vector<std::string> unexpected;
  std::vector<std::string> filters;
  std::vector<std::string> suffixes;

private:
  // Whether p_poDialog, accepted now, would hand p_strPath (or that name with
  // the dialog's default suffix) to the page.
  static bool Chooses(QFileDialog *p_poDialog, const QString &p_strPath) {
    const QStringList chosen = p_poDialog->selectedFiles();
    if (chosen.size() != 1) {
      return false;
    }
    const QString got = QFileInfo(chosen.front()).absoluteFilePath();
    const QString wanted = QFileInfo(p_strPath).absoluteFilePath();
    return got == wanted || got == wanted + "." + p_poDialog->defaultSuffix();
  }
  void RecordFileDialog(QFileDialog *p_poDialog) {
    filters.push_back(p_poDialog->nameFilters().join("|").toStdString());
    suffixes.push_back(p_poDialog->defaultSuffix().toStdString());
  }
  static std::string Describe(QWidget *p_poDialog) {
    auto *box = qobject_cast<QMessageBox *>(p_poDialog);
    return box != nullptr ? box->text().toStdString() : p_poDialog->metaObject()->className();
  }
  void GiveUp(QWidget *p_poDialog, const std::string &p_strWhy) {
    unexpected.push_back(Describe(p_poDialog) + p_strWhy);
    if (auto *modal = qobject_cast<QDialog *>(p_poDialog)) {
      modal->reject();
    }
  }
  void Poll() {
    QWidget *dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || !dialog->isVisible()) {
      return;
    }
    if (dialog != current) {
      current = dialog;
      answered = false;
      shown.start();
    }
    if (answered) {
      // Its answer is on its way; a dialog it does not close is given up on.
      if (shown.elapsed() > c_i64PatienceMs) {
        GiveUp(dialog, " (still open after its answer)");
      }
      return;
    }
    if (!actions.empty()) {
      // Taken off first: an answer that opens a dialog of its own sees the next one.
      std::function<bool(QWidget *)> action = std::move(actions.front());
      actions.pop_front();
      if (action(dialog)) {
        answered = true;
        shown.restart();
        return;
      }
      actions.push_front(std::move(action));
      if (shown.elapsed() > c_i64PatienceMs) {
        GiveUp(dialog, " (the next answer does not fit it)");
      }
      return;
    }
    GiveUp(dialog, std::string());
  }

  QTimer timer;
  std::deque<std::function<bool(QWidget *)>> actions;
  QPointer<QWidget> current;
  bool answered = false;
  QElapsedTimer shown;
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

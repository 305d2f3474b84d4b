#pragma once
// Driving the desktop program in the user-interface tests: start it against a
// settings file of the test's own, find links, pages and buttons, click them
// with real mouse events and wait for conditions with a bounded deadline.

#include "app/MainFrame.h"
#include "app/WizardApp.h"
#include "app/WizardView.h"
#include "host/LinkWindow.h"
#include "host/NavigationBar.h"
#include "host/WizardPage.h"
#include "host/WizardPageHost.h"
#include "model/WizardModel.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &p_strText, std::ostream *p_poOut) {
  *p_poOut << '"' << p_strText.toStdString() << '"';
}

// Turns the event loop until p_oPred holds or p_iTimeoutMs pass.
template <typename Pred> bool ProcessEventsUntil(Pred p_oPred, int p_iTimeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_iTimeoutMs);
  while (!p_oPred()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline QTreeWidgetItem *FindLink(KTX_LinkWindow *p_poLinks, const QString &p_strName) {
  const auto found = p_poLinks->findItems(p_strName, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

// A left click on the text of the link p_strName.
inline void ClickLink(KTX_LinkWindow *p_poLinks, const QString &p_strName) {
  QTreeWidgetItem *node = FindLink(p_poLinks, p_strName);
  ASSERT_NE(node, nullptr) << p_strName.toStdString();
  const QRect rect = p_poLinks->visualItemRect(node);
  QTest::mouseClick(p_poLinks->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 8, rect.center().y()));
}

inline QString CurrentName(KTX_WizardModel *p_poModel) {
  KTX_WizardItem *item = p_poModel->GetCurrentItem();
  return item != nullptr ? QString::fromStdString(item->GetName()) : QString();
}

// The running desktop program of one test.
class RunningWizard {
public:
  explicit RunningWizard(const std::string &p_strSettings = "wizard.conf")
      : app(std::make_unique<CWizardApp>(p_strSettings)) {}
  ~RunningWizard() { app->ExitInstance(); }

  bool Start() {
    if (!app->InitInstance()) {
      return false;
    }
    return QTest::qWaitForWindowExposed(Frame());
  }
  CMainFrame *Frame() const { return app->GetMainFrame(); }
  KTX_WizardModel *Model() const { return app->GetModel(); }
  // None once the program has exited.
  KTX_WizardPageHost *Host() const { return app->GetView() != nullptr ? app->GetView()->GetPageHost() : nullptr; }
  KTX_LinkWindow *Links() const { return Host()->GetNavigationBar()->GetLinkWindow(); }
  QString Current() const { return CurrentName(Model()); }
  QString Visible() const {
    KTX_WizardPage *page = Host()->GetVisiblePage();
    return page != nullptr ? page->GetPageName() : QString();
  }

  std::unique_ptr<CWizardApp> app;
};

// Answers the modal message boxes that open while it lives: each one's text,
// icon and modality are recorded and the box is closed with its default button,
// so code that shows a box and waits for it runs on.
class MessageBoxCatcher {
public:
  MessageBoxCatcher() {
    c_oTimer.setInterval(5);
    QObject::connect(&c_oTimer, &QTimer::timeout, [this] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        texts << box->text();
        icons << box->icon();
        modalities << box->windowModality();
        box->done(QMessageBox::Ok);
      }
    });
    c_oTimer.start();
  }
  QStringList texts;
  QList<QMessageBox::Icon> icons;
  QList<Qt::WindowModality> modalities;

private:
  QTimer c_oTimer;
};

// Every text a getter gives while the log lives, in order, repeats left out.
// The text is noted before every event the application delivers, so a step
// that one batch of notifications passes through between two polls of a test
// is still seen.
class TextLog : public QObject {
public:
  explicit TextLog(std::function<std::string()> p_fnText) : c_fnText(std::move(p_fnText)) {
    Note();
    QApplication::instance()->installEventFilter(this);
  }
  ~TextLog() override { QApplication::instance()->removeEventFilter(this); }
  void Note() {
    std::string text = c_fnText();
    if (texts.empty() || texts.back() != text) {
      texts.push_back(std::move(text));
    }
  }
  bool Saw(const std::string &p_strText) const {
    return std::find(texts.begin(), texts.end(), p_strText) != texts.end();
  }
  std::vector<std::string> texts;

protected:
  bool eventFilter(QObject *, QEvent *) override {
    Note();
    return false;
  }

private:
  std::function<std::string()> c_fnText;
};

// Types p_strText into a line edit as a user would: a click into it, all of its text selected, then the keys.
inline void TypeInto(QWidget *p_poEdit, const QString &p_strText) {
  QTest::mouseClick(p_poEdit, Qt::LeftButton, Qt::NoModifier, QPoint(4, p_poEdit->height() / 2));
  QTest::keyClick(p_poEdit, Qt::Key_A, Qt::ControlModifier);
  if (p_strText.isEmpty()) {
    QTest::keyClick(p_poEdit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(p_poEdit, p_strText);
  }
}

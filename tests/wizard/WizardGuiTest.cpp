// The desktop program driven as a user does, with real mouse and key events on
// the offscreen platform: start-up, the navigation's edge cases, which pages
// may be entered, help, the About box and posted operation notifications.

#include "TestSensor.h"
#include "WizardTestSupport.h"

#include "GeometryWnd.h"
#include "app/AboutDialog.h"
#include "host/OperationKeeper.h"
#include "host/WizardPage.h"
#include "host/WizardPageItem.h"
#include "host/WizardPageToolBar.h"
#include "operations/StateMachineGUI.h"
#include "runtime/ReturnCode.h"
#include "runtime/WaitFor.h"
#include "support/TestDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace {

// Exact colours that the link bar paints. The tests read purple on the current page's link, grey
// on links that cannot be entered, and blue on an enterable one.
const QColor c_oBlue(0, 0, 255), c_oPurple(128, 0, 128), c_oGrey(127, 127, 127);

// The order that Next walks. Device Image follows Configure because it is the first page of
// Configure's group, which is why Prev from Device Image lands on Configure.
const QStringList c_oPreOrder = {"Select Device", "Front Panel", "Aim Sensor",  "Operations Log",
                                 "Install",       "Configure",   "Device Image", "Operation",
                                 "Properties",    "Calibration", "Layout",       "Verify Configuration"};

// True when some pixel of the link's row is painted exactly in p_oColour.
bool LinkPaintedIn(KTX_LinkWindow *p_poLinks, const QString &p_strName, const QColor &p_oColour) {
  QTreeWidgetItem *node = FindLink(p_poLinks, p_strName);
  if (node == nullptr) {
    return false;
  }
  // The viewport is rendered into an image. The item's rectangle is clipped to that image so a
  // partly scrolled row never reads outside it.
  const QImage image = p_poLinks->viewport()->grab().toImage();
  const QRect rect = p_poLinks->visualItemRect(node).intersected(image.rect());
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      // Only rgb() is compared, so alpha is ignored; an antialiased shade near the colour does not
      // count.
      if (image.pixelColor(x, y).rgb() == p_oColour.rgb()) {
        return true;
      }
    }
  }
  return false;
}

TEST(WizardGui, StartsOnSelectDeviceWithTitleStatusBarAndNoMenu) {
  RunningWizard wizard;
  ASSERT_TRUE(wizard.Start());
  CMainFrame *frame = wizard.Frame();
  EXPECT_EQ(frame->windowTitle(), "Tarnvel Wizard - 1.9.0.b 2017 08 10 21:09:14");
  EXPECT_EQ(frame->menuWidget(), nullptr);
  ASSERT_NE(frame->findChild<QStatusBar *>(), nullptr);
  // The status-bar panes are found by their object names.
  for (const char *pane : {"CAP", "NUM", "SCRL"}) {
    EXPECT_NE(frame->findChild<QLabel *>(pane), nullptr) << pane;
  }
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Ready");
  EXPECT_EQ(wizard.Current(), "Select Device");
  EXPECT_EQ(wizard.Visible(), "Select Device");
  // Twelve pages, matching c_oPreOrder.
  EXPECT_EQ(wizard.app->GetView()->GetPages().size(), 12u);
  EXPECT_TRUE(wizard.app->IsReactorRunning());
  EXPECT_FALSE(wizard.Host()->GetPrevButton()->isEnabled());
  EXPECT_EQ(wizard.Host()->GetNextButton()->text(), "&Next");
}

TEST(WizardGui, WithoutASensorNextDoesNothingAndTheOtherLinksAreGreyAndRefuseClicks) {
  RunningWizard wizard;
  ASSERT_TRUE(wizard.Start());
  QTest::mouseClick(wizard.Host()->GetNextButton(), Qt::LeftButton);
  EXPECT_EQ(wizard.Current(), "Select Device");
  EXPECT_EQ(wizard.Visible(), "Select Device");
  // Select Device is the current page, so its link is purple; every other link is grey and none is
  // blue.
  EXPECT_TRUE(LinkPaintedIn(wizard.Links(), "Select Device", c_oPurple));
  for (const QString &name : c_oPreOrder.mid(1)) {
    EXPECT_TRUE(LinkPaintedIn(wizard.Links(), name, c_oGrey)) << name.toStdString();
    EXPECT_FALSE(LinkPaintedIn(wizard.Links(), name, c_oBlue)) << name.toStdString();
  }
  // A grey link keeps the selection where it is.
  ClickLink(wizard.Links(), "Front Panel");
  EXPECT_EQ(wizard.Current(), "Select Device");
  EXPECT_EQ(wizard.Links()->currentItem()->text(0), "Select Device");
  EXPECT_EQ(wizard.Visible(), "Select Device");
}

TEST(WizardGui, NextAndPrevWalkEveryPageInPreOrderAndFinishDoesNothing) {
  RunningWizard wizard;
  ASSERT_TRUE(wizard.Start());
  auto *sensor = CompleteTestSensor(NewTestSensor());
  wizard.Model()->AddSensor(sensor);
  wizard.Model()->SelectSensor(sensor);
  // Only once the complete sensor is selected does the last link turn blue.
  EXPECT_TRUE(LinkPaintedIn(wizard.Links(), "Verify Configuration", c_oBlue));

  QStringList visited = {wizard.Current()};
  // Twelve pages take eleven clicks of Next; each click must move the visible page and the link
  // selection together.
  for (int i = 1; i < c_oPreOrder.size(); ++i) {
    QTest::mouseClick(wizard.Host()->GetNextButton(), Qt::LeftButton);
    visited << wizard.Current();
    EXPECT_EQ(wizard.Visible(), wizard.Current());
    EXPECT_EQ(wizard.Links()->currentItem()->text(0), wizard.Current());
    EXPECT_TRUE(wizard.Host()->GetPrevButton()->isEnabled());
  }
  EXPECT_EQ(visited, c_oPreOrder);
  EXPECT_EQ(wizard.Host()->GetNextButton()->text(), "&Finish");
  // On the last page the button reads Finish, and pressing it leaves the page where it is.
  QTest::mouseClick(wizard.Host()->GetNextButton(), Qt::LeftButton);
  EXPECT_EQ(wizard.Current(), "Verify Configuration");

  // Prev from a group's first page goes to the group's page.
  ClickLink(wizard.Links(), "Device Image");
  EXPECT_EQ(wizard.Current(), "Device Image");
  EXPECT_EQ(wizard.Host()->GetNextButton()->text(), "&Next");
  QTest::mouseClick(wizard.Host()->GetPrevButton(), Qt::LeftButton);
  EXPECT_EQ(wizard.Current(), "Configure");

  // Back on the first page Prev is disabled and gives its focus away.
  ClickLink(wizard.Links(), "Front Panel");
  // Prev is given focus first, so the check below shows that disabling Prev on the first page also
  // moves focus away from it.
  wizard.Host()->GetPrevButton()->setFocus();
  QTest::mouseClick(wizard.Host()->GetPrevButton(), Qt::LeftButton);
  EXPECT_EQ(wizard.Current(), "Select Device");
  EXPECT_FALSE(wizard.Host()->GetPrevButton()->isEnabled());
  EXPECT_FALSE(wizard.Host()->GetPrevButton()->hasFocus());

  // Enter on a page presses the default button, Next; Escape does nothing.
  QTest::keyClick(wizard.Host()->GetVisiblePage(), Qt::Key_Escape);
  EXPECT_EQ(wizard.Current(), "Select Device");
  QTest::keyClick(wizard.Host()->GetVisiblePage(), Qt::Key_Return);
  EXPECT_EQ(wizard.Current(), "Front Panel");

  // The arrow keys in the link bar move through the pages as well.
  wizard.Links()->setFocus();
  // From Front Panel, Down goes to Aim Sensor; two Ups go back past Front Panel to Select Device.
  QTest::keyClick(wizard.Links(), Qt::Key_Down);
  EXPECT_EQ(wizard.Current(), "Aim Sensor");
  QTest::keyClick(wizard.Links(), Qt::Key_Up);
  QTest::keyClick(wizard.Links(), Qt::Key_Up);
  EXPECT_EQ(wizard.Current(), "Select Device");
  EXPECT_EQ(wizard.Links()->currentItem()->text(0), "Select Device");
}

TEST(WizardGui, PagesMayBeEnteredAsTheSelectedSensorAllows) {
  struct Case {
    const char *what;
    bool configuration;
    int32_t image, points, detectors;
    std::set<QString> enterable; // besides Select Device
    // The Layout page makes a detector for waiting-area (1) and on-crossing
    // sensors, none for a vehicle-call sensor (3).
    int32_t model = 1;
  };
  // Pages that any selected sensor opens, whatever its configuration, image or points.
  const std::set<QString> sensorPages = {"Front Panel", "Aim Sensor", "Operations Log", "Install", "Configure"};
  auto with = [&](std::initializer_list<QString> p_oMore) {
    std::set<QString> pages = sensorPages;
    pages.insert(p_oMore);
    return pages;
  };
  // As the rows read: a configuration opens Device Image, Operation and Properties, and an image
  // opens Calibration. Layout opens with both together, here with 3 or 4 points. Verify
  // Configuration opens only in the row with a configuration, an image, 4 points and a detector; a
  // model-3 sensor with no detector does not open it.
  const Case cases[] = {
      {"bare sensor", false, -1, 0, 0, sensorPages},
      {"configuration", true, -1, 0, 0, with({"Device Image", "Operation", "Properties"})},
      {"image only", false, 0, 0, 0, with({"Calibration"})},
      {"configuration and image", true, 0, 3, 1, with({"Device Image", "Operation", "Properties", "Calibration", "Layout"})},
      {"everything but a detector", true, 0, 4, 0, with({"Device Image", "Operation", "Properties", "Calibration", "Layout"}), 3},
      {"everything", true, 0, 4, 1,
       with({"Device Image", "Operation", "Properties", "Calibration", "Layout", "Verify Configuration"})},
  };
  RunningWizard wizard;
  ASSERT_TRUE(wizard.Start());
  KTX_Sensor *sensor = nullptr;
  for (const Case &c : cases) {
    // The previous row's sensor is removed before the next is added, so only one sensor is ever in
    // the model.
    if (sensor != nullptr) {
      wizard.Model()->RemoveSensor(sensor);
    }
    sensor = ShapeTestSensor(NewTestSensor("Simulated sensor 1", c.model), c.configuration, c.image, c.points,
                             c.detectors);
    wizard.Model()->AddSensor(sensor);
    wizard.Model()->SelectSensor(sensor);
    wizard.Links()->viewport()->update();
    for (const QString &name : c_oPreOrder.mid(1)) {
      const bool expected = c.enterable.count(name) != 0;
      // Grey must mark exactly the pages that a click cannot enter.
      EXPECT_EQ(LinkPaintedIn(wizard.Links(), name, c_oGrey), !expected) << c.what << ": " << name.toStdString();
      ClickLink(wizard.Links(), name);
      EXPECT_EQ(wizard.Current() == name, expected) << c.what << ": " << name.toStdString();
      // Each probe starts from Select Device. The ASSERT ends the test if getting back fails,
      // since every later check assumes that starting page.
      ClickLink(wizard.Links(), "Select Device");
      ASSERT_EQ(wizard.Current(), "Select Device");
    }
  }
  // Unselecting the sensor makes every page but Select Device grey again.
  wizard.Model()->SelectSensor(nullptr);
  EXPECT_TRUE(LinkPaintedIn(wizard.Links(), "Front Panel", c_oGrey));
}

// A page whose answer to being left the test decides.
class StubbornPage : public KTX_WizardPage {
public:
  // Marked enterable and not following the sensor, so these pages open with no sensor in a model.
  StubbornPage() : KTX_WizardPage(1, DialogUnitsToPixels(227, 216)) {
    c_bEnterable = true;
    c_bFollowsSensor = false;
  }
  // The test sets refuse to make the page decline being left.
  bool Leave() override { return refuse ? false : KTX_WizardPage::Leave(); }
  bool refuse = false;
};

// A host and model are built by hand, with three stubborn pages and no running program.
TEST(WizardGui, APageThatRefusesToBeLeftKeepsNextPrevAndTheNavigationUnchanged) {
  KTX_WizardModel model;
  KTX_WizardPageHost host(nullptr, true);
  host.resize(800, 500);
  std::vector<std::unique_ptr<StubbornPage>> pages;
  auto root = std::make_unique<KTX_WizardItem>();
  for (const char *name : {"One", "Two", "Three"}) {
    pages.push_back(std::make_unique<Geometry::CGeometryWnd<StubbornPage>>());
    pages.back()->setWindowTitle(name);
    // Each page joins the model as a view, creates its controls, is added to the host, and then
    // gets a link item under the root.
    model.AddView(pages.back().get());
    pages.back()->CreatePage();
    host.AddPage(pages.back().get());
    root->AddChild(std::make_unique<KTX_WizardPageItem>(name, pages.back().get()));
  }
  // The host listens before the root is set, so it hears about the new tree.
  model.AddListener(&host);
  model.SetRootItem(std::move(root));
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  KTX_LinkWindow *links = host.GetNavigationBar()->GetLinkWindow();
  ClickLink(links, "Two");
  ASSERT_EQ(CurrentName(&model), "Two");

  pages[1]->refuse = true;
  // With the page refusing, Next, Prev and clicks on either neighbour's link must all leave page,
  // selection and buttons as they were.
  QTest::mouseClick(host.GetNextButton(), Qt::LeftButton);
  QTest::mouseClick(host.GetPrevButton(), Qt::LeftButton);
  ClickLink(links, "Three");
  ClickLink(links, "One");
  EXPECT_EQ(CurrentName(&model), "Two");
  EXPECT_EQ(links->currentItem()->text(0), "Two");
  EXPECT_EQ(host.GetVisiblePage(), pages[1].get());
  EXPECT_EQ(host.GetNextButton()->text(), "&Next");
  EXPECT_TRUE(host.GetPrevButton()->isEnabled());

  pages[1]->refuse = false;
  ClickLink(links, "Three");
  EXPECT_EQ(CurrentName(&model), "Three");
  // Three is the last page, so the button now reads Finish.
  EXPECT_EQ(host.GetNextButton()->text(), "&Finish");
  // The pages are taken out of the host first. pages is declared after host, so the vector
  // destroys them while host still exists.
  for (auto &page : pages) {
    host.RemovePage(page.get());
  }
}

TEST(WizardGui, HelpOpensTheVisiblePagesFileFromTheHelpFolderBesideTheProgram) {
  RunningWizard wizard;
  ASSERT_TRUE(wizard.Start());
  auto *sensor = CompleteTestSensor(NewTestSensor());
  wizard.Model()->AddSensor(sensor);
  wizard.Model()->SelectSensor(sensor);
  QStringList opened;
  // The opener only records paths, so nothing is launched.
  wizard.Host()->SetHelpOpener([&](const QString &p_strPath) { opened << p_strPath; });
  const QDir program(QCoreApplication::applicationDirPath());

  // Every page's help name, as its file is called.
  const QStringList names = {"select_device", "front_panel", "aim_sensor",  "operations_log",
                             "install",       "configure",   "device_image", "operation",
                             "properties",    "calibration", "layout",       "verify_configuration"};
  for (int i = 0; i < c_oPreOrder.size(); ++i) {
    ClickLink(wizard.Links(), c_oPreOrder[i]);
    // Each page's help file is help/interface_<name>.htm next to the program's executable.
    EXPECT_EQ(wizard.Host()->GetHelpFilePath(), program.filePath("help/interface_" + names[i] + ".htm"));
  }

  // A missing file opens nothing; an existing one opens with Help and with F1.
  const QString file = program.filePath("help/interface_verify_configuration.htm");
  // With the file absent, Help must not call the opener at all.
  QFile::remove(file);
  QTest::mouseClick(wizard.Host()->GetHelpButton(), Qt::LeftButton);
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_TRUE(program.mkpath("help"));
  {
    // An empty file is enough for the help file to exist.
    QFile help(file);
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
  }
  QTest::mouseClick(wizard.Host()->GetHelpButton(), Qt::LeftButton);
  QTest::keyClick(wizard.Host()->GetVisiblePage(), Qt::Key_F1);
  QFile::remove(file);
  // Help and F1 each opened the same file once.
  EXPECT_EQ(opened, QStringList({file, file}));
}

TEST(WizardGui, AboutBoxShowsTheVersionAndClosesWithOk) {
  RunningWizard wizard;
  ASSERT_TRUE(wizard.Start());
  QString title, text;
  // OnAppAbout runs the box modally and does not return until it closes. This timer fires inside
  // that modal loop, reads the box and clicks OK, which ends it; a failed ASSERT here only leaves
  // the lambda.
  QTimer::singleShot(0, [&] {
    QWidget *box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->findChild<QLabel *>("Version")->text();
    QPushButton *ok = box->findChild<QPushButton *>();
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  wizard.app->OnAppAbout();
  EXPECT_EQ(title, "About Wizard");
  EXPECT_EQ(text, "Wizard Version 1.0");
}

TEST(WizardGui, PageToolBarTakesItsButtonStatesFromThePageWhileShown) {
  QWidget page;
  // operator[] adds a default entry for any other id; only these two ids are registered below.
  std::map<int, std::pair<bool, bool>> states = {{32800, {false, false}}, {32801, {true, true}}};
  int asked = 0;
  auto *bar = new KTX_WizardPageToolBar(&page, [&](int p_iId, bool &p_rbEnabled, bool &p_rbChecked) {
    ++asked;
    p_rbEnabled = states[p_iId].first;
    p_rbChecked = states[p_iId].second;
  });
  // The text before the newline becomes the status tip and the text after it the tool tip.
  QAction *snap = bar->AddCommand(32800, "Fetch a snapshot\nSnapshot");
  QAction *loop = bar->AddCommand(32801, "Run the picture loop\nLoop");
  loop->setCheckable(true);
  EXPECT_EQ(snap->toolTip(), "Snapshot");
  EXPECT_EQ(snap->statusTip(), "Fetch a snapshot");
  // Nothing is asked while the page is hidden; states come in only once it is shown.
  EXPECT_EQ(asked, 0) << "a hidden bar asks nothing";
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_FALSE(snap->isEnabled());
  EXPECT_TRUE(loop->isEnabled());
  EXPECT_TRUE(loop->isChecked());
  states[32800] = {true, false};
  states[32801] = {true, false};
  // After the states change, the bar picks up the new answers while the page stays shown, without
  // being told.
  EXPECT_TRUE(ProcessEventsUntil([&] { return snap->isEnabled() && !loop->isChecked(); }));
}

// A page laid out by a geometry frame instead of its own bindings.
class FramedPage : public KTX_WizardPage {
public:
  FramedPage() : KTX_WizardPage(1, QSize(300, 200)) {}
  void OnInitDialog() override {
    // A hidden group box whose title starts with "$Geometry:" marks a frame. Controls inside its
    // rectangle, such as inside at y 120 within 100..200, are bound, while outside is not.
    auto *frame = new QGroupBox("$Geometry:CX+Y", this);
    frame->setGeometry(0, 100, 300, 100);
    frame->hide();
    inside = new QLabel("inside", this);
    inside->setGeometry(10, 120, 100, 20);
    // The binding records this id, checked as c_i32ControlId below.
    inside->setProperty("controlId", 1050);
    outside = new QLabel("outside", this);
    outside->setGeometry(10, 10, 100, 20);
    // A frame with a bad expression makes no binding, so exactly one binding exists.
    auto *bad = new QGroupBox("$Geometry:CQ", this);
    bad->setGeometry(0, 0, 300, 50);
    bad->hide();
  }
  QLabel *inside = nullptr;
  QLabel *outside = nullptr;
};

TEST(WizardGui, GeometryFramesBindTheControlsInsideThemAndRefuseBadExpressions) {
  Geometry::CGeometryWnd<FramedPage> page;
  page.CreatePage();
  ASSERT_EQ(page.GetResizeList().GetBindings().size(), 1u);
  EXPECT_EQ(page.GetResizeList().GetBindings()[0]->c_i32ControlId, 1050);
  page.show();
  // Growing from 300 x 200 to 400 x 260 adds 100 in width and 60 in height: inside moves from y
  // 120 to 180 and widens from 100 to 200, while outside stays put.
  page.resize(400, 260);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page.inside->geometry() == QRect(10, 180, 200, 20); }))
      << page.inside->geometry().x() << "," << page.inside->geometry().y();
  EXPECT_EQ(page.outside->geometry(), QRect(10, 10, 100, 20));
  // A page in a window of its own is never made smaller than designed, and its controls go back to their places.
  page.resize(200, 100);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page.size() == QSize(300, 200); }));
  EXPECT_EQ(page.inside->geometry(), QRect(10, 120, 100, 20));
}

// A page that records the operation notifications it handles.
class ListeningPage : public KTX_WizardPage {
public:
  ListeningPage() : KTX_WizardPage(1, QSize(100, 100)) {}
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override {
    // Records whether each notification arrived on the application's main thread.
    seen.push_back({p_poChild, p_i32State, p_i32Result, QThread::currentThread() == qApp->thread()});
  }
  struct Seen {
    KTX_StateMachine *child;
    int32_t state, result;
    bool onUiThread;
  };
  std::vector<Seen> seen;
};

class Operation : public KTX_StateMachine {
public:
  Operation() : KTX_StateMachine(KTX_BASE_CLASS_COM_FILE_READER_GUI) {}
  // Sets the state and then tells the registered parent, from whatever thread calls this.
  void Report(int32_t p_i32State, int32_t p_i32Result) {
    SetState(p_i32State, 0, p_i32Result);
    NotifyParentOfEvent();
  }
};

TEST(WizardGui, OperationNotificationsReachThePageOnItsOwnThreadAndReleaseTheChild) {
  auto page = std::make_unique<ListeningPage>();
  KTX_StateMachineGUI *machine = page->GetStateMachine();
  // Sets which message the page's machine uses for notifications from this class of operation.
  machine->SetMessage(KTX_BASE_CLASS_COM_FILE_READER_GUI, KTX_WM_STATE_MACHINE_NOTIFICATION);
  auto *operation = new Operation();
  ASSERT_EQ(operation->RegisterParent(machine), KTX_RC_OK);
  std::thread worker([operation] {
    operation->Report(1537, KTX_RC_OK);
    operation->Report(1540, KTX_RC_FILE_END);
  });
  worker.join();
  // The worker has finished, yet nothing is handled, so the notifications were posted rather than
  // handled on the worker.
  EXPECT_TRUE(page->seen.empty()) << "nothing is handled on the worker";
  EXPECT_TRUE(ProcessEventsUntil([&] { return page->seen.size() == 2; }));
  ASSERT_EQ(page->seen.size(), 2u);
  EXPECT_EQ(page->seen[0].state, 1537);
  EXPECT_EQ(page->seen[1].state, 1540);
  EXPECT_EQ(page->seen[1].result, KTX_RC_FILE_END);
  EXPECT_TRUE(page->seen[0].onUiThread && page->seen[1].onUiThread);
  EXPECT_EQ(page->seen[0].child, operation);
  // Both posted notifications have been handled, so the machine holds none pending.
  EXPECT_EQ(machine->GetPendingCount(), 0);
  operation->Delete();
}

} // namespace

namespace {

// An operation that ends on a worker of its own once asked to abort.
class AbortableOperation : public Operation {
public:
  // Only records the request and reports that the operation is still running; the worker reports
  // the end separately.
  int32_t Abort() override {
    abortRequested = true;
    return KTX_RC_IN_PROGRESS;
  }
  std::atomic<bool> abortRequested{false};
};

// Destroying a page asks its operation to stop and returns at once: the
// operation, still running, goes to the keeper, which hears its end in the
// event loop and then lets the page's machine go.
TEST(WizardGui, DestroyingAPageStopsItsOperationAndTheKeeperAwaitsItsEnd) {
  KTX_OperationKeeper keeper;
  // Installed as the shared keeper that the page's destructor hands the operation to; it is reset
  // at the end of the test.
  KTX_OperationKeeper::SetInstance(&keeper);
  auto *page = new ListeningPage();
  KTX_StateMachineGUI *machine = page->GetStateMachine();
  machine->SetMessage(KTX_BASE_CLASS_COM_FILE_READER_GUI, KTX_WM_STATE_MACHINE_NOTIFICATION);
  auto *operation = new AbortableOperation();
  ASSERT_EQ(operation->RegisterParent(machine), KTX_RC_OK);
  std::atomic<bool> destroyed{false};
  std::thread worker([operation, &destroyed] {
    // The worker reports the abort only after the page is gone, so the end always reaches the
    // keeper rather than the page.
    if (WaitFor([&destroyed] { return destroyed.load(); })) {
      operation->Report(KTX_SM_STATE_ABORTED, KTX_RC_ABORTED);
    }
  });
  delete page; // does not wait for the operation
  destroyed = true;
  EXPECT_TRUE(operation->abortRequested);
  // Right after the delete, the keeper holds the still-running operation.
  EXPECT_EQ(keeper.GetCount(), 1);
  // Waits, pumping the event loop, for the posted end to arrive; the keeper then drops the
  // operation and detaches it from the old machine.
  EXPECT_TRUE(keeper.WaitForAll(10000));
  EXPECT_EQ(keeper.GetCount(), 0);
  EXPECT_EQ(operation->GetParent(), nullptr);
  worker.join();
  operation->Delete();
  KTX_OperationKeeper::SetInstance(nullptr);
}

// Qt keeps a file dialog's history in its own settings file: a test's dialogs
// write into the test's folder, never into the user's home.
TEST(WizardGui, QtsOwnSettingsStayInTheTestsFolder) {
  // Qt's own settings under the user scope.
  QSettings qtOwn(QSettings::UserScope, "QtProject");
  qtOwn.setValue("tarnvel-test", 1);
  qtOwn.sync();
  EXPECT_EQ(qtOwn.status(), QSettings::NoError);
  // rfind(prefix, 0) == 0 tests that the settings file's path starts with the test's folder.
  EXPECT_EQ(qtOwn.fileName().toStdString().rfind(TestProcessDir() + "/", 0), 0u) << qtOwn.fileName().toStdString();
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).toStdString().rfind(TestProcessDir(), 0),
            0u);
}

} // namespace

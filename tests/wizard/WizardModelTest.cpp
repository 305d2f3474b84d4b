// The wizard model: the order of its notifications, which item becomes current
// and when, the pre-order walk of Next and Prev, and sensor selection.

#include "TestSensor.h"
#include "model/ModelDrawTool.h"
#include "model/WizardModel.h"
#include "support/LogReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One notification or call as the test logs it. The defaulted equality lets whole logs be compared
// with EXPECT_EQ. Calls that carry no notification arguments use -1, -1, null and -1, as Call
// builds them.
struct Change {
  std::string who;
  int32_t type, kind;
  void *object;
  int32_t value;
  bool operator==(const Change &) const = default;
};

// Prints a Change, so that a failed log comparison shows every field of each entry.
std::ostream &operator<<(std::ostream &os, const Change &c) {
  return os << c.who << "(" << c.type << "," << c.kind << "," << c.object << "," << c.value << ")";
}

using Log = std::vector<Change>;

// A listener or view that appends each notification under its own name, and each Refresh as
// "<name>.Refresh". The log is shared with the other recorders, the tool and the items, so their
// relative order can be checked.
class Recorder : public KTX_WizardModelView {
public:
  Recorder(std::string p_strName, Log &p_roLog) : name(std::move(p_strName)), log(p_roLog) {}
  void OnModelChange(int32_t t, int32_t k, void *o, int32_t v) override { log.push_back({name, t, k, o, v}); }
  void Refresh() override { log.push_back({name + ".Refresh", -1, -1, nullptr, -1}); }
  std::string name;
  Log &log;
};

// A draw tool that records its notifications under "tool" and answers each one with 7; the test
// expects that value back from Notify. It also keeps the model and the image size it is given.
class Tool : public KTX_ModelDrawTool {
public:
  explicit Tool(Log &p_roLog) : log(p_roLog) {}
  void AttachModel(KTX_WizardModel *p_poModel) override { model = p_poModel; }
  void SetImageSize(int32_t w, int32_t h) override {
    width = w;
    height = h;
  }
  int32_t OnModelChange(int32_t t, int32_t k, void *o, int32_t v) override {
    log.push_back({"tool", t, k, o, v});
    return 7;
  }
  Log &log;
  KTX_WizardModel *model = nullptr;
  int32_t width = -1, height = -1;
};

// An item whose answers the test sets, and which records the calls it gets.
class Item : public KTX_WizardItem {
public:
  Item(const char *p_szName, Log &p_roLog) : KTX_WizardItem(p_szName), log(p_roLog) {}
  // Each call is logged and then answered from enterAnswers. An empty list gives true. Otherwise
  // the front answer is returned and removed, unless it is the last one, so the last answer
  // repeats: with {true, false}, the first call gives true and every later call gives false.
  bool CanEnter() override {
    log.push_back({GetName() + ".CanEnter", -1, -1, nullptr, -1});
    if (enterAnswers.empty()) {
      return true;
    }
    const bool answer = enterAnswers.front();
    if (enterAnswers.size() > 1) {
      enterAnswers.erase(enterAnswers.begin());
    }
    return answer;
  }
  bool Leave() override {
    log.push_back({GetName() + ".Leave", -1, -1, nullptr, -1});
    return leave;
  }
  void Activate() override { log.push_back({GetName() + ".Activate", -1, -1, nullptr, -1}); }
  Log &log;
  std::vector<bool> enterAnswers;
  bool leave = true;
};

// A log entry for a plain call that has no notification arguments, matching what Item and
// Recorder::Refresh push.
Change Call(const std::string &what) { return {what, -1, -1, nullptr, -1}; }

// root: a, b (b1, b2), c
struct Tree {
  // The root is a plain KTX_WizardItem. The raw Item pointers are kept, so the test can still
  // reach the items after root has been handed to a model.
  explicit Tree(Log &log) : root(std::make_unique<KTX_WizardItem>()) {
    // The pointer that AddChild returns is cast back to Item, the type made on the same line.
    a = static_cast<Item *>(root->AddChild(std::make_unique<Item>("a", log)));
    b = static_cast<Item *>(root->AddChild(std::make_unique<Item>("b", log)));
    b1 = static_cast<Item *>(b->AddChild(std::make_unique<Item>("b1", log)));
    b2 = static_cast<Item *>(b->AddChild(std::make_unique<Item>("b2", log)));
    c = static_cast<Item *>(root->AddChild(std::make_unique<Item>("c", log)));
  }
  std::unique_ptr<KTX_WizardItem> root;
  Item *a, *b, *b1, *b2, *c;
};

// Each row gives an item's expected neighbours in a pre-order walk. A group (b) comes before its
// children, the last page (c) has no successor, and the root's successor is its first child.
TEST(WizardModel, PreOrderNeighboursWalkGroupsAndStopAtTheEnds) {
  Log log;
  Tree t(log);
  struct Case {
    KTX_WizardItem *item, *successor, *predecessor;
  } cases[] = {
      {t.a, t.b, nullptr}, // the first page under the root has no predecessor
      {t.b, t.b1, t.a},    {t.b1, t.b2, t.b}, // a group's first child goes back to the group
      {t.b2, t.c, t.b1},   {t.c, nullptr, t.b2}, {t.root.get(), t.a, nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.item->GetSuccessor(), c.successor) << c.item->GetName();
    EXPECT_EQ(c.item->GetPredecessor(), c.predecessor) << c.item->GetName();
  }
}

// One combined log checks the order of delivery. Listeners hear a change in the order they were
// added, and the draw tool hears it after them. A notification that names a listener to skip
// leaves out only that listener.
TEST(WizardModel, ListenersHearEveryChangeInOrderAndTheDrawToolLast) {
  Log log;
  KTX_WizardModel model;
  Recorder first("first", log), view("view", log);
  model.AddListener(&first);
  EXPECT_EQ(first.GetModel(), &model);
  model.AddView(&view);
  Tool tool(log);
  model.SetDrawTool(&tool);
  EXPECT_EQ(tool.model, &model);
  // Before any sensor exists, the tool is sized 0 x 0; selecting the complete test sensor then
  // sets the width to 320.
  EXPECT_EQ(tool.width, 0) << "no sensor: image size 0 x 0";
  auto *sensor = CompleteTestSensor(NewTestSensor());
  model.AddSensor(sensor);
  model.SelectSensor(sensor, &first);
  EXPECT_EQ(tool.width, 320);
  model.SelectImage(2);
  EXPECT_EQ(sensor->GetSelectedIndex(), 2);
  // Notify leaves out the view passed as its last argument, and it returns the draw tool's answer,
  // 7.
  EXPECT_EQ(model.Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_DETECTOR, &log, -1, &view), 7);
  model.RefreshViews();
  // AddListener itself sends nothing: the first pair comes from AddView. The groups that follow
  // come from SetDrawTool, AddSensor, SelectSensor, SelectImage and Notify, in that order.
  // RefreshViews reaches only the recorder that was added with AddView.
  const Log expected = {
      {"first", 0, 0, &view, -1}, {"view", 0, 0, &view, -1},
      {"first", 4, 4, nullptr, -1}, {"view", 4, 4, nullptr, -1},
      {"first", 3, 4, &tool, -1}, {"view", 3, 4, &tool, -1}, {"tool", 3, 4, &tool, -1},
      {"first", 0, 1, sensor, -1}, {"view", 0, 1, sensor, -1}, {"tool", 0, 1, sensor, -1},
      // SelectSensor leaves out the listener it is told to, but not the draw tool.
      {"view", 4, 1, nullptr, -1}, {"tool", 4, 1, nullptr, -1},
      {"view", 3, 1, sensor, -1}, {"tool", 3, 1, sensor, -1},
      {"first", 4, 2, nullptr, 2}, {"view", 4, 2, nullptr, 2}, {"tool", 4, 2, nullptr, 2},
      {"first", 3, 2, nullptr, 2}, {"view", 3, 2, nullptr, 2}, {"tool", 3, 2, nullptr, 2},
      {"first", 1, 6, &log, -1}, {"tool", 1, 6, &log, -1},
      Call("view.Refresh"),
  };
  EXPECT_EQ(log, expected);
  // Detaching the draw tool clears the model pointer that the tool was given.
  model.SetDrawTool(nullptr);
  EXPECT_EQ(tool.model, nullptr);
}

// Removing the selected sensor sends three notifications to the remaining listener and destroys
// the sensor. A stranger sensor that was never added changes nothing.
TEST(WizardModel, RemovingTheSelectedSensorUnselectsAnnouncesAndDestroysIt) {
  Log log;
  KTX_WizardModel model;
  Recorder r("r", log);
  model.AddListener(&r);
  auto *sensor = NewTestSensor("s");
  KTX_DeviceState *device = sensor->GetDeviceState();
  // The extra reference keeps the device state alive after the sensor is gone, so its count can be
  // read afterwards. It is given back after the check.
  device->IncReferenceCount();
  model.AddSensor(sensor);
  model.SelectSensor(sensor);
  log.clear();
  // The test keeps ownership of this sensor through unique_ptr, since the model never held it.
  std::unique_ptr<KTX_Sensor> stranger(NewTestSensor("stranger"));
  model.RemoveSensor(stranger.get()); // not in the list: left alone
  model.RemoveSensor(sensor);
  const Log expected = {{"r", 4, 1, sensor, -1}, {"r", 3, 1, nullptr, -1}, {"r", 2, 1, sensor, -1}};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(device->GetReferenceCount(), 1) << "the destroyed sensor gave up its device state";
  device->DecReferenceCount();
  EXPECT_EQ(model.GetSelectedSensor(), nullptr);
  EXPECT_TRUE(model.GetSensors().empty());
}

TEST(WizardModel, SelectImageWithoutASensorIsAnErrorAndChangesNothing) {
  // A log of the test's own, so that LogContains sees only this test's error message.
  UseFreshLogFile("SelectImageWithoutASensor");
  Log log;
  KTX_WizardModel model;
  Recorder r("r", log);
  model.AddListener(&r);
  model.SelectImage(1);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(LogContains("Invalid call to KTX_WizardModel::SelectImage: No Sensor"));
}

// SelectItem asks the target CanEnter, then asks the current item Leave, then asks the target
// CanEnter again before it changes anything. When no item is current, one CanEnter is enough. Each
// step below sets the answers and checks which calls and notifications follow.
TEST(WizardModel, SelectItemMovesOnlyWhenBothItemsAgree) {
  Log log;
  KTX_WizardModel model;
  Recorder r("r", log);
  model.AddListener(&r);
  Tree t(log);
  KTX_WizardItem *root = t.root.get();
  // SetRootItem takes the tree and gives its items the model. The only notification names the new
  // root.
  model.SetRootItem(std::move(t.root));
  EXPECT_EQ(t.a->GetModel(), &model);
  EXPECT_EQ(log, (Log{{"r", 0, 3, root, -1}}));

  log.clear();
  ASSERT_TRUE(model.SelectItem(t.a));
  EXPECT_EQ(log, (Log{Call("a.CanEnter"), {"r", 3, 3, t.a, -1}, Call("a.Activate")}));

  struct Step {
    const char *what;
    std::function<void()> arrange;
    Item *target;
    bool moved;
    Log expected;
  };
  // The steps run in order against the same model, so each one starts from the current item the
  // previous step left. That item is a until the last step.
  const Step steps[] = {
      {"the current item again: refused, nothing sent", [] {}, t.a, false, {}},
      {"an item that cannot be entered: the current one is not even asked to leave",
       [&] { t.c->enterAnswers = {false}; }, t.c, false, {Call("c.CanEnter")}},
      {"a current item that refuses to leave stays, nothing sent",
       [&] { t.a->leave = false; }, t.b, false, {Call("b.CanEnter"), Call("a.Leave")}},
      {"leaving changed the answer: the old item is shown again, no (4, 3)",
       [&] {
         t.a->leave = true;
         // The first CanEnter says yes, so a is asked to leave. The second CanEnter, asked after a
         // has left, says no, so a is activated again and no change is announced.
         t.b->enterAnswers = {true, false};
       },
       t.b, false, {Call("b.CanEnter"), Call("a.Leave"), Call("b.CanEnter"), Call("a.Activate")}},
      {"both agree: changing, changed, then the new item is activated",
       [&] { t.b->enterAnswers = {true}; }, t.b, true,
       {Call("b.CanEnter"), Call("a.Leave"), Call("b.CanEnter"), {"r", 4, 3, t.a, -1}, {"r", 3, 3, t.b, -1},
        Call("b.Activate")}},
  };
  for (const Step &step : steps) {
    log.clear();
    step.arrange();
    // The current item before the step; it must be unchanged whenever the step does not move.
    KTX_WizardItem *before = model.GetCurrentItem();
    EXPECT_EQ(model.SelectItem(step.target), step.moved) << step.what;
    EXPECT_EQ(model.GetCurrentItem(), step.moved ? step.target : before) << step.what;
    EXPECT_EQ(log, step.expected) << step.what;
  }
  // A null target is refused.
  EXPECT_FALSE(model.SelectItem(nullptr));
}

// Replacing the root announces the old root first and then the new one. It clears the current item
// and gives the new tree's items the model.
TEST(WizardModel, ReplacingTheTreeAnnouncesBothRootsAndForgetsTheCurrentItem) {
  Log log;
  KTX_WizardModel model;
  Recorder r("r", log);
  model.AddListener(&r);
  Tree first(log);
  KTX_WizardItem *oldRoot = first.root.get();
  model.SetRootItem(std::move(first.root));
  model.SelectItem(first.a);
  Tree second(log);
  KTX_WizardItem *newRoot = second.root.get();
  log.clear();
  model.SetRootItem(std::move(second.root));
  EXPECT_EQ(log, (Log{{"r", 2, 3, oldRoot, -1}, {"r", 0, 3, newRoot, -1}}));
  EXPECT_EQ(model.GetCurrentItem(), nullptr);
  EXPECT_EQ(second.b2->GetModel(), &model);
}

// After the view is deleted, RefreshViews logs nothing and Notify reaches only the listener that
// stays.
TEST(WizardModel, ListenerThatGoesAwayFirstIsNoLongerCalled) {
  Log log;
  KTX_WizardModel model;
  auto *gone = new Recorder("gone", log);
  Recorder stays("stays", log);
  model.AddView(gone);
  model.AddListener(&stays);
  delete gone;
  log.clear();
  model.RefreshViews();
  model.Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_CALIBRATION_POINTS, nullptr);
  EXPECT_EQ(log, (Log{{"stays", 1, 5, nullptr, -1}}));
}

// The first GetChannelList creates the list, and later calls return the same pointer.
TEST(WizardModel, ChannelListIsCreatedOnceOnFirstUse) {
  KTX_WizardModel model;
  KTX_ChannelList *list = model.GetChannelList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(model.GetChannelList(), list);
}

} // namespace

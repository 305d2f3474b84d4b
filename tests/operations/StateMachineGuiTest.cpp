// The page's machine: what it posts for each notification, which children it
// detaches, and how the pending list keeps posted children alive.

#include "operations/ComFileReaderGUI.h"
#include "operations/StateMachineGUI.h"

#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// The raw parameter is stored; tests decode it with GetParamState and GetParamResult.
struct Posted {
  uint32_t message;
  KTX_StateMachine *child;
  uint32_t param;
};

// A window that records what is posted to it.
class RecordingWindow : public KTX_WindowPoster {
public:
  // Tests set alive to false to make the page's machine treat the window as gone.
  bool IsWindowAlive() override { return alive; }
  bool PostNotification(uint32_t p_u32Message, KTX_StateMachine *p_poChild, uint32_t p_u32Param) override {
    // A refused post records nothing and reports failure back to the page's machine.
    if (!accepts) {
      return false;
    }
    posted.push_back(Posted{p_u32Message, p_poChild, p_u32Param});
    return true;
  }
  bool alive = true;
  bool accepts = true;
  std::vector<Posted> posted;
};

// Exposes SetState together with NotifyParentOfEvent, so a test can drive each notification by
// hand.
class Operation : public KTX_StateMachine {
public:
  explicit Operation(int32_t p_i32ClassType) : KTX_StateMachine(p_i32ClassType) {}
  void Report(int32_t p_i32State, int32_t p_i32Progress, int32_t p_i32Result) {
    SetState(p_i32State, p_i32Progress, p_i32Result);
    NotifyParentOfEvent();
  }
};

// A page machine that keeps children of classes without a finished state.
class KeepingGui : public KTX_StateMachineGUI {
public:
  explicit KeepingGui(KTX_WindowPoster *p_poWindow) : KTX_StateMachineGUI(p_poWindow) {}
  // Keeps every child attached after a plain state; the detach table shows this does not hold back
  // messages, or children in a finished, aborted or failed state.
  bool KeepChild(KTX_StateMachine *) override { return true; }
};

// The current number of live instances of a class, used to see when the pending references release
// an object.
int32_t Live(int32_t p_i32ClassType) { return KTX_BaseClass::GetClassCounts(p_i32ClassType).i32Current; }

} // namespace

TEST(StateMachineGuiTest, PostedChildOutlivesItsCreatorUntilHandled) {
  RecordingWindow window;
  auto *gui = new KTX_StateMachineGUI(&window);
  gui->SetMessage(KTX_BASE_CLASS_COM_FILE_READER_GUI, KTX_WM_STATE_MACHINE_NOTIFICATION);
  const int32_t before = Live(KTX_BASE_CLASS_COM_FILE_READER_GUI);
  auto *reader = new Operation(KTX_BASE_CLASS_COM_FILE_READER_GUI);
  ASSERT_EQ(reader->RegisterParent(gui), KTX_RC_OK);

  // A step on the way: posted with state and result, the reader stays attached.
  reader->Report(1537, 40, KTX_RC_OK);
  ASSERT_EQ(window.posted.size(), 1u);
  // The message is the one registered for the class with SetMessage above.
  EXPECT_EQ(window.posted[0].message, 1025u);
  EXPECT_EQ(window.posted[0].child, reader);
  // The state sits in the high 16 bits; the low 16 bits, holding the result, are zero here.
  EXPECT_EQ(window.posted[0].param, (1537u << 16));
  EXPECT_EQ(reader->GetParent(), gui);

  // Finished: posted once more and detached; then the creator lets go.
  reader->Report(1540, 100, KTX_RC_FILE_END);
  ASSERT_EQ(window.posted.size(), 2u);
  EXPECT_EQ(KTX_StateMachineGUI::GetParamState(window.posted[1].param), 1540);
  EXPECT_EQ(KTX_StateMachineGUI::GetParamResult(window.posted[1].param), KTX_RC_FILE_END);
  // Reaching the reader's finished state detaches it from the page's machine as the notification
  // goes out.
  EXPECT_EQ(reader->GetParent(), nullptr);
  EXPECT_EQ(gui->GetNextChild(nullptr), nullptr);
  // The creator's Delete does not destroy the reader, because each posted notification still holds
  // a reference.
  reader->Delete();

  // Two notifications pending: each handled one releases one reference.
  EXPECT_EQ(gui->GetPendingCount(), 2);
  EXPECT_EQ(Live(KTX_BASE_CLASS_COM_FILE_READER_GUI), before + 1);
  // Still readable after the creator's Delete, which shows the pending references keep it alive.
  EXPECT_EQ(reader->GetProgress(), 100);
  EXPECT_EQ(gui->RemovePendingObject(reader), KTX_RC_OK);
  EXPECT_EQ(Live(KTX_BASE_CLASS_COM_FILE_READER_GUI), before + 1);
  EXPECT_EQ(gui->RemovePendingObject(reader), KTX_RC_OK);
  EXPECT_EQ(Live(KTX_BASE_CLASS_COM_FILE_READER_GUI), before);
  EXPECT_EQ(gui->RemovePendingObject(reader), KTX_RC_INVALID_CALL);
  gui->Delete();
}

TEST(StateMachineGuiTest, NegativeResultIsCarriedInTheLowSixteenBits) {
  // The result -1 is cut to 16 bits, 0xFFFF, and placed below the state 264.
  const uint32_t param = KTX_StateMachineGUI::MakeNotificationParam(264, -1);
  EXPECT_EQ(param, (264u << 16) | 0xFFFFu);
  // The negative result in the low bits leaves the state in the high bits intact.
  EXPECT_EQ(KTX_StateMachineGUI::GetParamState(param), 264);
}

TEST(StateMachineGuiTest, LeafResultIsWhatThePageSees) {
  RecordingWindow window;
  auto *gui = new KTX_StateMachineGUI(&window);
  gui->SetMessage(KTX_BASE_CLASS_COM_SET_MODE, 1025);
  auto *op = new Operation(KTX_BASE_CLASS_COM_SET_MODE);
  auto *message = new Operation(KTX_BASE_CLASS_MESSAGE_SUPERVISOR);
  op->RegisterParent(gui);
  message->RegisterParent(op);
  // The child message holds a timeout while its parent reports success.
  message->SetState(300, 100, KTX_RC_TIME_OUT);
  op->Report(2050, 50, KTX_RC_OK);
  ASSERT_EQ(window.posted.size(), 1u);
  // The page receives the child message's result, not the OK that op itself reported.
  EXPECT_EQ(KTX_StateMachineGUI::GetParamResult(window.posted[0].param), KTX_RC_TIME_OUT);

  // The message is removed first so its result no longer reaches the page when op finishes.
  message->DeregisterParent(op);
  message->Delete();
  // 2053 is a finished state for this class, per the detach table, so op detaches and posts a
  // second time.
  op->Report(2053, 100, KTX_RC_OK);
  op->Delete();
  // Each post holds one reference, so each needs its own RemovePendingObject before the page's
  // machine goes.
  while (!window.posted.empty()) {
    EXPECT_EQ(gui->RemovePendingObject(window.posted.back().child), KTX_RC_OK);
    window.posted.pop_back();
  }
  gui->Delete();
}

struct DetachCase {
  int32_t classType;
  int32_t state;
  bool keepingGui;
  bool detached;
};

// Lets gtest print a case readably when a parameterised test fails.
void PrintTo(const DetachCase &p_roCase, std::ostream *p_poOut) {
  *p_poOut << "class " << p_roCase.classType << " state " << p_roCase.state << (p_roCase.keepingGui ? " kept" : "");
}

class StateMachineGuiDetachTest : public ::testing::TestWithParam<DetachCase> {};

TEST_P(StateMachineGuiDetachTest, ChildLeavesWhenItHasEnded) {
  const DetachCase c = GetParam();
  RecordingWindow window;
  KTX_StateMachineGUI *gui = c.keepingGui ? new KeepingGui(&window) : new KTX_StateMachineGUI(&window);
  gui->SetMessage(c.classType, 1025);
  auto *child = new Operation(c.classType);
  child->RegisterParent(gui);
  child->Report(c.state, 50, KTX_RC_OK);
  EXPECT_EQ(window.posted.size(), 1u);
  EXPECT_EQ(child->GetParent() == nullptr, c.detached);
  // A child still attached must be deregistered before it is deleted.
  if (child->GetParent() != nullptr) {
    child->DeregisterParent(gui);
  }
  // Each case posts exactly once, so one removal releases the only pending reference.
  EXPECT_EQ(gui->RemovePendingObject(child), KTX_RC_OK);
  child->Delete();
  gui->Delete();
}

// For each class, the first state in a pair ends it and the second does not; abort and failure end
// any class.
INSTANTIATE_TEST_SUITE_P(Table, StateMachineGuiDetachTest,
                         ::testing::Values(
                             // Operations with a finished state of their own stay until they reach it.
                             DetachCase{KTX_BASE_CLASS_COM_ERASE_CONFIG, 3333, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_ERASE_CONFIG, 3332, false, false},
                             DetachCase{KTX_BASE_CLASS_COM_FILE_READER_GUI, 1540, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_FILE_READER_GUI, 1539, false, false},
                             DetachCase{KTX_BASE_CLASS_COM_FILE_WRITER_GUI, 1798, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_LEARN_CHANNEL, 2819, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_LEARN, 2833, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_LEARN, 2819, false, false},
                             DetachCase{KTX_BASE_CLASS_COM_SET_MODE, 2053, false, true},
                             DetachCase{KTX_BASE_CLASS_DEVICE_STATE_READER, 402, false, true},
                             DetachCase{KTX_BASE_CLASS_DEVICE_STATE_READER, 401, false, false},
                             DetachCase{KTX_BASE_CLASS_SOFTWARE_UPDATER, 1030, false, true},
                             DetachCase{KTX_BASE_CLASS_SOFTWARE_UPDATER, 1029, false, false},
                             // Abort and failure end every machine.
                             DetachCase{KTX_BASE_CLASS_COM_FILE_READER_GUI, KTX_SM_STATE_ABORT_REQUESTED, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_FILE_READER_GUI, KTX_SM_STATE_ABORTED, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_FILE_READER_GUI, KTX_SM_STATE_FAILED, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_BASE, KTX_SM_STATE_FAILED, true, true},
                             // A message always leaves; other classes unless the page keeps them.
                             DetachCase{KTX_BASE_CLASS_MESSAGE_SUPERVISOR, 300, true, true},
                             DetachCase{KTX_BASE_CLASS_COM_BASE, 300, false, true},
                             DetachCase{KTX_BASE_CLASS_COM_BASE, 300, true, false}));

// In every case below nothing reaches the window, yet the child is detached and no pending
// reference is taken.
TEST(StateMachineGuiTest, NothingPostedStillDecidesTheDetach) {
  RecordingWindow window;
  auto *gui = new KTX_StateMachineGUI(&window);
  gui->SetMessage(KTX_BASE_CLASS_COM_SET_MODE, 1025);
  // A message of 0 counts as no notification for the class.
  gui->SetMessage(KTX_BASE_CLASS_COM_LEARN, 0);

  // No map entry; an entry with message 0; a dead window; a failed post; no window.
  struct Case {
    int32_t classType;
    bool alive;
    bool accepts;
    bool attached;
  } cases[] = {
      {KTX_BASE_CLASS_MESSAGE_SUPERVISOR, true, true, true}, {KTX_BASE_CLASS_COM_LEARN, true, true, true},
      {KTX_BASE_CLASS_COM_SET_MODE, false, true, true},      {KTX_BASE_CLASS_COM_SET_MODE, true, false, true},
      {KTX_BASE_CLASS_COM_SET_MODE, true, true, false},
  };
  for (const Case &c : cases) {
    window.alive = c.alive;
    window.accepts = c.accepts;
    // The last case leaves the page's machine without any window.
    gui->SetWindow(c.attached ? &window : nullptr);
    auto *child = new Operation(c.classType);
    child->RegisterParent(gui);
    child->Report(KTX_SM_STATE_FAILED, 100, KTX_RC_OPERATION_FAILED);
    EXPECT_TRUE(window.posted.empty()) << c.classType;
    EXPECT_EQ(child->GetParent(), nullptr) << c.classType;
    EXPECT_EQ(gui->GetPendingCount(), 0);
    // A count of 1 means only the creator holds the child; the page's machine took no reference.
    EXPECT_EQ(child->GetReferenceCount(), 1) << c.classType;
    child->Delete();
  }
  // The children left no references behind on the page's machine either.
  EXPECT_EQ(gui->GetReferenceCount(), 1);
  gui->Delete();
}

TEST(StateMachineGuiTest, MessageMapUsesTheFirstMatchAndIgnoresEntriesBeyondItsSize) {
  RecordingWindow window;
  auto *gui = new KTX_StateMachineGUI(&window);
  // Fills every map slot, giving type t the message 2000 + t.
  for (int32_t type = 0; type < KTX_StateMachineGUI::c_i32MessageMapSize; ++type) {
    gui->SetMessage(type, 2000u + static_cast<uint32_t>(type));
  }
  // The earlier entry for the class stays in force, so its posts still use 2000 +
  // KTX_BASE_CLASS_COM_BASE.
  gui->SetMessage(KTX_BASE_CLASS_COM_BASE, 9); // map full: no effect
  for (int32_t type : {0, static_cast<int32_t>(KTX_BASE_CLASS_COM_BASE), 76}) {
    auto *child = new Operation(type);
    child->RegisterParent(gui);
    child->Report(KTX_SM_STATE_FAILED, 100, 0);
    child->Delete();
  }
  ASSERT_EQ(window.posted.size(), 3u);
  EXPECT_EQ(window.posted[0].message, 2000u);
  EXPECT_EQ(window.posted[1].message, 2000u + KTX_BASE_CLASS_COM_BASE);
  // Type 76 finds its own slot and posts 2076.
  EXPECT_EQ(window.posted[2].message, 2076u);
  // The page's machine goes with notifications still pending: it releases them.
  gui->Delete();
}

TEST(StateMachineGuiTest, AbortDetachesChildrenThatEndInAbortedOrFailed) {
  // Abort first aborts its own children, then reports the end state it was given.
  class Aborting : public Operation {
  public:
    explicit Aborting(int32_t p_i32State) : Operation(KTX_BASE_CLASS_COM_FILE_WRITER_GUI), endState(p_i32State) {}
    int32_t Abort() override {
      AbortChildren();
      // An aborted end carries KTX_RC_ABORTED and a failed end carries KTX_RC_TIME_OUT, so both
      // kinds of end are exercised.
      Report(endState, 100, endState == KTX_SM_STATE_ABORTED ? KTX_RC_ABORTED : KTX_RC_TIME_OUT);
      return KTX_RC_ABORTED;
    }
    int32_t endState;
  };
  const int32_t before = Live(KTX_BASE_CLASS_COM_FILE_WRITER_GUI);
  RecordingWindow window;
  auto *gui = new KTX_StateMachineGUI(&window);
  gui->SetMessage(KTX_BASE_CLASS_COM_FILE_WRITER_GUI, 1025);
  Aborting *ops[] = {new Aborting(KTX_SM_STATE_ABORTED), new Aborting(KTX_SM_STATE_FAILED),
                     new Aborting(KTX_SM_STATE_ABORTED)};
  for (auto *op : ops) {
    op->RegisterParent(gui);
    // An intermediate state, posted once with each operation still attached.
    op->Report(1793, 10, 0);
  }
  // Aborting the page's machine aborts each child; both the aborted and the failed ends detach
  // them.
  gui->Abort();
  EXPECT_EQ(gui->GetNextChild(nullptr), nullptr);
  EXPECT_EQ(gui->GetState(), KTX_SM_STATE_ABORT_REQUESTED);
  for (auto *op : ops) {
    op->Delete();
  }
  // Three operations times two posts each, the intermediate one and the end: six pending
  // references.
  EXPECT_EQ(gui->GetPendingCount(), 6);
  for (const Posted &p : window.posted) {
    EXPECT_EQ(gui->RemovePendingObject(p.child), KTX_RC_OK);
  }
  // Once every pending reference is released, the live count is back to where it began.
  EXPECT_EQ(Live(KTX_BASE_CLASS_COM_FILE_WRITER_GUI), before);
  gui->Delete();
}

TEST(ComFileReaderGUI, EachNotificationTellsThePageOneThing) {
  using R = KTX_ComFileReaderGUI::EReport;
  struct Case {
    const char *what;
    int32_t state;
    int32_t result;
    R expected;
  };
  const Case cases[] = {
      {"open request sent", KTX_CFRG_STATE_OPENING, KTX_RC_STATE_MACHINE_IN_PROGRESS, R::UnderWay},
      {"bytes coming in", KTX_CFRG_STATE_READING, KTX_RC_IN_PROGRESS, R::UnderWay},
      {"closing", KTX_CFRG_STATE_CLOSING, KTX_RC_STATE_MACHINE_IN_PROGRESS, R::Other},
      {"finished", KTX_CFRG_STATE_DONE, KTX_RC_OK, R::Done},
      {"stopped by the user", KTX_SM_STATE_ABORTED, KTX_RC_ABORTED, R::Aborted},
      {"the sensor stopped answering", KTX_SM_STATE_FAILED, KTX_RC_TIME_OUT, R::Failed},
      {"an error while bytes came in", KTX_CFRG_STATE_READING, KTX_RC_MESSAGE_ENDED_EARLY, R::Failed},
  };
  for (const Case &c : cases) {
    // The same reading state maps to UnderWay with an in-progress result but to Failed with an
    // early end, so the result weighs as much as the state.
    EXPECT_EQ(KTX_ComFileReaderGUI::Report(c.state, c.result), c.expected) << c.what;
  }
}

// tarnvel as a user runs it: greeting the emulated sensor through the whole
// device link, and the log it leaves in the working directory.

#include "CliContext.h"
#include "CliInterrupt.h"
#include "CliRunner.h"
#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "operations/ComLearn.h"
#include "operations/StateMachineGUI.h"
#include "runtime/ReturnCode.h"
#include "sensor-sim/SensorSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

struct ProgramRun {
  int iExit;
  std::string strOutput;
};

ProgramRun Tarnvel(const std::string &p_strArgs) {
  const std::string command = std::string(KTX_TARNVEL_PROGRAM) + " --settings ./cli.conf --log ./_Log_TarnvelWizard.txt " + p_strArgs + " 2>&1";
  ProgramRun run{-1, {}};
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.strOutput += buffer;
  const int status = pclose(pipe);
  run.iExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

int Count(const std::string &p_strText, const std::string &p_strPart) {
  int n = 0;
  for (size_t at = p_strText.find(p_strPart); at != std::string::npos; at = p_strText.find(p_strPart, at + 1)) ++n;
  return n;
}

TEST(Cli, HelloGreetsTheEmulatedSensorAndLeavesACleanLog) {
  KTX_SimOptions options;
  KTX_SimSensorConfig sensor;
  sensor.u16Port = 0;
  options.voSensors.push_back(sensor);
  KTX_SensorSim sim(options);
  ASSERT_EQ(sim.Start(), KTX_RC_OK);
  const std::string address = "127.0.0.1:" + std::to_string(sim.GetUdpPort(0));

  const ProgramRun run = Tarnvel("hello " + address + " 2");
  sim.Stop();
  EXPECT_EQ(run.iExit, 0) << run.strOutput;
  EXPECT_EQ(Count(run.strOutput, address + ": KTX_RC_OK in "), 2) << run.strOutput;
  // The answer carries the sensor's device id.
  EXPECT_NE(run.strOutput.find("0A 00 00 00 00 00 00 01"), std::string::npos) << run.strOutput;

  std::ifstream in("_Log_TarnvelWizard.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.rfind("   1:     INFO ", 0), 0u) << log;
  EXPECT_NE(log.find("Tarnvel Wizard - 1.9.0.b 2017 08 10 21:09:14\r\n"), std::string::npos);
  EXPECT_NE(log.find("=============== Base Class ======================="), std::string::npos);
  EXPECT_EQ(log.find(" *** "), std::string::npos) << log;
}

TEST(Cli, RefusesWhatItCannotDo) {
  struct Case {
    const char *args;
    int exit;
    const char *says;
  } cases[] = {
      {"", 2, "Usage: tarnvel"},
      {"frobnicate", 2, "unknown command frobnicate"},
      {"hello", 2, "hello needs an address"},
      {"hello 1.2.3", 2, "not a sensor address: 1.2.3"},
      {"hello Offline", 2, "not a sensor address: Offline"},
      {"version", 0, "Tarnvel Wizard - 1.9.0.b 2017 08 10 21:09:14"},
  };
  for (const Case &c : cases) {
    const ProgramRun run = Tarnvel(c.args);
    EXPECT_EQ(run.iExit, c.exit) << c.args << ": " << run.strOutput;
    EXPECT_NE(run.strOutput.find(c.says), std::string::npos) << c.args << ": " << run.strOutput;
  }
}

// The handler counts every stop signal, so that a second Ctrl-C can end at
// once; the first one decides the exit status.
TEST(CliInterruptSignals, EachStopSignalIsCounted) {
  CCliInterrupt::Install();
  ASSERT_FALSE(CCliInterrupt::IsInterrupted());
  EXPECT_EQ(CCliInterrupt::Count(), 0);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ASSERT_EQ(std::raise(signal), 0);
  EXPECT_TRUE(CCliInterrupt::IsInterrupted());
  EXPECT_EQ(CCliInterrupt::Count(), 3);
  EXPECT_EQ(CCliInterrupt::ExitStatus(), 128 + SIGTERM);
}

} // namespace

namespace {

// The command-line front shares the desktop program's settings store: a run
// must leave the desktop program's install folder as it found it.
TEST(Cli, RunLeavesTheInstallFolderToTheDesktopProgram) {
  std::remove("cli.conf");
  ProgramRun run = Tarnvel("startup");
  ASSERT_EQ(run.iExit, 0) << run.strOutput;
  std::ifstream first("cli.conf", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find("InstallFileDir=str:\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("ktxbin/"), std::string::npos) << "the front's own folder must not be stored: " << stored;

  std::ofstream("cli.conf", std::ios::binary | std::ios::trunc) << "[Settings]\nInstallFileDir=str:/opt/desk/ktxbin/\n";
  run = Tarnvel("startup");
  ASSERT_EQ(run.iExit, 0) << run.strOutput;
  std::ifstream second("cli.conf", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find("InstallFileDir=str:/opt/desk/ktxbin/\n"), std::string::npos) << kept;
}

} // namespace

namespace {

// A machine's end that arrives while the runner waits for another machine is
// kept for the wait that asks for it, and one wait follows several machines.
TEST(CliRunner, KeepsTheOutcomeOfEveryMachineItFollows) {
  CCliContext context;
  context.GetOptions().strSettings = "./runner.conf";
  context.GetOptions().strLog = "./_Log_TarnvelWizard.txt";
  ASSERT_EQ(context.StartUp(), 0);
  auto *address = new KTX_DeviceAddress();
  address->SetOffline();
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(context.GetChannels().GetChannel(*address, channel), KTX_RC_OK);
  {
    CCliRunner runner;
    runner.Watch(KTX_BASE_CLASS_COM_LEARN);
    std::vector<KTX_ComLearn *> learns;
    auto start = [&] {
      auto *learn = new KTX_ComLearn();
      learn->AddLink(channel, address);
      learn->RegisterParent(runner.GetParent());
      const int32_t rc = learn->Run();
      EXPECT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
      learns.push_back(learn);
      return learn;
    };
    // The first search has ended (and said so) before the second starts.
    KTX_ComLearn *first = start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (first->GetState() != KTX_CL_STATE_FINISHED && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(first->GetState(), KTX_CL_STATE_FINISHED);
    KTX_ComLearn *second = start();
    const CCliRunner::Outcome late = runner.Wait(second, {KTX_CL_STATE_FINISHED}, 5000, nullptr);
    EXPECT_EQ(late.i32State, KTX_CL_STATE_FINISHED);
    EXPECT_EQ(late.poChild, second);
    // Heard during the wait for the second: kept, not dropped.
    const CCliRunner::Outcome early = runner.Wait(first, {KTX_CL_STATE_FINISHED}, 500, nullptr);
    EXPECT_EQ(early.i32State, KTX_CL_STATE_FINISHED);
    EXPECT_EQ(early.poChild, first);
    EXPECT_FALSE(early.bTimedOut);

    // Two at once, each with its own outcome in the order asked.
    KTX_ComLearn *third = start();
    KTX_ComLearn *fourth = start();
    const std::vector<CCliRunner::Outcome> both =
        runner.WaitAll({fourth, third}, {KTX_CL_STATE_FINISHED}, 5000, nullptr);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].poChild, fourth);
    EXPECT_EQ(both[1].poChild, third);
    for (const CCliRunner::Outcome &outcome : both) EXPECT_EQ(outcome.i32State, KTX_CL_STATE_FINISHED);
    EXPECT_EQ(third->GetDeviceCount(), 2);
    for (KTX_ComLearn *learn : learns) learn->Delete();
  }
  address->Delete();
  context.ShutDown();
}

// A wait for whichever machine ends first takes one end: the ends that arrived
// with it are kept for the next wait, not dropped, so that a caller running many
// machines hears of every one.
TEST(CliRunner, AWaitForAnyMachineKeepsTheOtherEnds) {
  CCliContext context;
  context.GetOptions().strSettings = "./runner-any.conf";
  context.GetOptions().strLog = "./_Log_TarnvelWizard.txt";
  ASSERT_EQ(context.StartUp(), 0);
  auto *address = new KTX_DeviceAddress();
  address->SetOffline();
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(context.GetChannels().GetChannel(*address, channel), KTX_RC_OK);
  {
    CCliRunner runner;
    runner.Watch(KTX_BASE_CLASS_COM_LEARN);
    std::vector<KTX_ComLearn *> learns;
    for (int i = 0; i < 3; ++i) {
      auto *learn = new KTX_ComLearn();
      learn->AddLink(channel, address);
      learn->RegisterParent(runner.GetParent());
      const int32_t rc = learn->Run();
      EXPECT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
      learns.push_back(learn);
    }
    // Every one has ended (and posted its end) before the first wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (KTX_ComLearn *learn : learns) {
      while (learn->GetState() != KTX_CL_STATE_FINISHED && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      ASSERT_EQ(learn->GetState(), KTX_CL_STATE_FINISHED);
    }
    std::vector<KTX_StateMachine *> heard;
    for (size_t i = 0; i < learns.size(); ++i) {
      const CCliRunner::Outcome outcome = runner.Wait(nullptr, {KTX_CL_STATE_FINISHED}, 1000, nullptr);
      EXPECT_FALSE(outcome.bTimedOut) << "wait " << i;
      EXPECT_EQ(outcome.i32State, KTX_CL_STATE_FINISHED) << "wait " << i;
      heard.push_back(outcome.poChild);
    }
    for (KTX_ComLearn *learn : learns) {
      EXPECT_EQ(std::count(heard.begin(), heard.end(), learn), 1) << "every end heard once";
    }
    for (KTX_ComLearn *learn : learns) learn->Delete();
  }
  address->Delete();
  context.ShutDown();
}

} // namespace

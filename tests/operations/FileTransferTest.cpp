// File transfers against the sensor emulator, over UDP on 127.0.0.1 and over a
// pty bus: reads of the snapshot, operation log and configuration files, busy
// answers, the configuration write with its flash commit and reboots, and
// refused file ids. The machines run on the reactor's workers; the test
// watches them the way a page does, through a KTX_StateMachineGUI.

#include "OperationPeer.h"

#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/ComFileWriter.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/ComFlashFileWriter.h"
#include "sensor-sim/SimSnapshot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>

namespace {

const std::vector<int32_t> kReadEnds{KTX_CFRG_STATE_DONE, KTX_SM_STATE_ABORTED, KTX_SM_STATE_FAILED};
const std::vector<int32_t> kWriteEnds{KTX_CFWG_STATE_DONE, KTX_SM_STATE_ABORTED, KTX_SM_STATE_FAILED};

// Each test runs once per link kind (see the instantiation at the end), so every expectation must
// hold on both the UDP and the pty link.
class FileTransfer : public ::testing::TestWithParam<LinkKind>, public SensorOperationTest {
protected:
  // Twice as fast as real time only: the emulator's snapshot encoding takes a
  // while under the sanitizers and must not look like a lost answer.
  void SetUp() override { SetUpPeer(2); }
  void TearDown() override { TearDownPeer(); }

  // Reads a file through the page-level reader; its end state, and the bytes in p_roBytes.
  int32_t Read(KTX_DeviceState *p_poDevice, uint32_t p_u32FileId, const int32_t *p_pi32Options, Bytes &p_roBytes,
               KTX_ComFileReaderGUI **p_ppoReader = nullptr) {
    auto *reader = Keep(new KTX_ComFileReaderGUI(p_u32FileId, new KTX_BufferHeap(), p_poDevice, p_pi32Options));
    if (p_ppoReader != nullptr) *p_ppoReader = reader;
    const int32_t rc = reader->Start(this, c_poGui);
    // OK and IN_PROGRESS are both accepted. The outcome is judged only by the end state the page
    // records, not by this code.
    EXPECT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
    // Blocks up to kEndMs for whichever of done, aborted or failed the page sees first.
    const int32_t end = c_oPage.WaitForState(reader, kReadEnds, kEndMs);
    if (end == KTX_CFRG_STATE_DONE) p_roBytes = Contents(*reader->GetBuffer());
    return end;
  }

  // Writes a configuration through the page-level writer; its end state.
  int32_t Write(KTX_DeviceState *p_poDevice, const Bytes &p_roData, KTX_ComFileWriterGUI **p_ppoWriter = nullptr) {
    // The file id is fixed at 4, the id the first test reads back as the stored configuration.
    auto *writer = Keep(new KTX_ComFileWriterGUI(4, HeapOf(p_roData), p_poDevice));
    if (p_ppoWriter != nullptr) *p_ppoWriter = writer;
    const int32_t rc = writer->Start(nullptr, c_poGui);
    EXPECT_TRUE(rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) << rc;
    return c_oPage.WaitForState(writer, kWriteEnds, kEndMs);
  }
};

TEST_P(FileTransfer, SnapshotLogAndConfigurationArriveByteIdentical) {
  KTX_SimSensorConfig sensor = Sensor(GetParam(), 1);
  sensor.strStateFolder = StateFolder();
  Bytes config(1000);
  // A varying byte pattern, so blocks that are swapped or repeated cannot compare equal. For
  // example i = 37 gives 37*7+3 = 262, which wraps to 6.
  for (size_t i = 0; i < config.size(); ++i) config[i] = static_cast<uint8_t>(i * 7 + 3);
  StoreConfiguration(sensor.strStateFolder, sensor, config);
  KTX_SensorSim &sim = StartSim({sensor});
  KTX_DeviceState *device = Device(0);

  Bytes bytes;
  // The order matters: the configuration is read first, so the read answers filtered below are the
  // only two in the trace at that point.
  ASSERT_EQ(Read(device, 4, nullptr, bytes), KTX_CFRG_STATE_DONE);
  EXPECT_EQ(bytes, config);
  // 1,000 bytes take two reads: 512, then 488 with the end-of-file status.
  const auto answers = Traffic(sim, {"<<--", "KTX_SMI_FILE_READ_DIRECT"});
  ASSERT_EQ(answers.size(), 2u);
  // The trace prints counts in hex: 0x200 is 512 and 0x1E8 is 488, which together make the 1,000
  // stored bytes. Only the last answer carries status 1.
  EXPECT_NE(answers[0].find("ByteCount=200, Status=0)"), std::string::npos) << answers[0];
  EXPECT_NE(answers[1].find("ByteCount=1E8, Status=1)"), std::string::npos) << answers[1];

  const int32_t pair[2] = {8, 75};
  ASSERT_EQ(Read(device, 2, pair, bytes), KTX_CFRG_STATE_DONE);
  Bytes expected;
  ASSERT_EQ(KTX_SimSnapshot::Encode(sensor.i32SnapshotWidth, sensor.i32SnapshotHeight, 0, 75, expected), KTX_RC_OK);
  EXPECT_EQ(bytes, expected);
  ASSERT_EQ(Read(device, 2, nullptr, bytes), KTX_CFRG_STATE_DONE);
  ASSERT_EQ(KTX_SimSnapshot::Encode(sensor.i32SnapshotWidth, sensor.i32SnapshotHeight, 1, 50, expected), KTX_RC_OK);
  EXPECT_EQ(bytes, expected);
  // Two opens on the wire and two pictures taken: no open was sent again.
  const auto opens = Traffic(sim, {"-->>", "KTX_SMI_FILE_OPEN(Type=2,"});
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(sim.GetStatus(0).u32SnapshotCount, 2u);

  // File 3 is expected to be the emulator's log: each entry's characters followed by one zero
  // byte. For example, entries "ab" and "c" give 'a','b',0,'c',0.
  ASSERT_EQ(Read(device, 3, nullptr, bytes), KTX_CFRG_STATE_DONE);
  Bytes log;
  for (const std::string &entry : sim.GetStatus(0).vstrLog) {
    log.insert(log.end(), entry.begin(), entry.end());
    log.push_back(0);
  }
  EXPECT_EQ(bytes, log);
  // Every file was closed again.
  EXPECT_EQ(sim.GetStatus(0).i32OpenFiles, 0);
  // Finished readers must detach from the page object. This polls for up to 5000 ms until it has
  // no child left.
  EXPECT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, 5000));
}

TEST_P(FileTransfer, ConfigurationWriteCommitsToFlashRebootsAndReadsBack) {
  KTX_SensorSim &sim = StartSim({Sensor(GetParam(), 2)});
  KTX_DeviceState *device = Device(0);
  const Bytes config = ConfigurationFile(u"North crossing, written by the wizard" + std::u16string(300, u'.'));
  ASSERT_GT(config.size(), 512u);

  KTX_ComFileWriterGUI *writer = nullptr;
  ASSERT_EQ(Write(device, config, &writer), KTX_CFWG_STATE_DONE);
  EXPECT_EQ(writer->GetResult(), KTX_RC_OK);
  // A writer that has finished refuses a second Start rather than running again.
  EXPECT_EQ(writer->Start(nullptr, c_poGui), KTX_RC_ALREADY_STARTED_UNNAMED);
  std::vector<int32_t> states;
  // Consecutive duplicate states are collapsed, so the test checks the order of phases, not how
  // many notifications each phase posted. For example, SENDING, SENDING, WRITING_FLASH becomes
  // SENDING, WRITING_FLASH.
  for (const auto &posted : c_oPage.Of(writer)) {
    if (states.empty() || states.back() != posted.i32State) states.push_back(posted.i32State);
  }
  EXPECT_EQ(states, (std::vector<int32_t>{KTX_CFWG_STATE_SENDING, KTX_CFWG_STATE_WRITING_FLASH, KTX_CFWG_STATE_CLOSING,
                                          KTX_CFWG_STATE_REBOOTING, KTX_CFWG_STATE_DONE}));

  const KTX_SimSensorStatus status = sim.GetStatus(0);
  EXPECT_EQ(status.vu8Config, config);
  EXPECT_EQ(status.u32ProgramId, 3u);
  EXPECT_EQ(status.u32ProgramMode, 768u);
  // The flash-writing program of the link first (on Ethernet the normal program
  // is that already: no reboot), the normal program at the end; each reboot is
  // ordered twice.
  const auto orders = Traffic(sim, {"-->>", "KTX_SMI_SET_MODE("});
  const bool serial = GetParam() == LinkKind::Serial;
  // Serial needs two reboots (into the flash-writing program and back), each ordered twice, so
  // four orders. UDP needs only the final reboot, so two.
  ASSERT_EQ(orders.size(), serial ? 4u : 2u);
  if (serial) {
    EXPECT_NE(orders[0].find("ProgramID=1, Mode=100)"), std::string::npos) << orders[0];
  }
  EXPECT_NE(orders.back().find("ProgramID=3, Mode=300)"), std::string::npos) << orders.back();
  const auto blocks = Traffic(sim, {"-->>", "KTX_SMI_FILE_WRITE_DIRECT("});
  // One write block per started 512 bytes: a 700-byte file would give (700+511)/512 = 2.
  EXPECT_EQ(blocks.size(), (config.size() + 511) / 512);
  // The first block is full: 0x200 = 512 bytes.
  EXPECT_NE(blocks[0].find("ByteCount=200)"), std::string::npos) << blocks[0];
  // At least one flash-write answer must report a countdown of 0.
  EXPECT_FALSE(Traffic(sim, {"<<--", "KTX_SMI_FILE_WRITE_FLASH(", "CountDown=0,"}).empty());

  Bytes back;
  // The read-back runs after the final reboot, so it checks what the sensor holds in its normal
  // program.
  ASSERT_EQ(Read(device, 4, nullptr, back), KTX_CFRG_STATE_DONE);
  EXPECT_EQ(back, config);
  EXPECT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, 5000));
}

TEST_P(FileTransfer, BusyAnswerDelaysTheNextRequestWithoutStallingOtherSensors) {
  KTX_SimSensorConfig busy = Sensor(GetParam(), 3);
  // Sensor 3 answers busy once, sensor 4 eight times. The two are otherwise configured the same
  // and store the same 700 bytes.
  busy.u32BusyReads = 1;
  busy.strStateFolder = StateFolder();
  KTX_SimSensorConfig slow = Sensor(GetParam(), 4);
  slow.u32BusyReads = 8;
  slow.strStateFolder = StateFolder();
  // 700 bytes of 0x5A need two blocks, 512 then 188.
  Bytes config(700, 0x5A);
  StoreConfiguration(busy.strStateFolder, busy, config);
  StoreConfiguration(slow.strStateFolder, slow, config);
  KTX_SensorSim &sim = StartSim({busy, slow});

  // The slow sensor answers busy for 8 reads (4 s on the test clock) while the
  // other one, on the same link, is read to its end.
  auto *slowRead = Keep(new KTX_ComFileReaderGUI(4, new KTX_BufferHeap(), Device(1), nullptr));
  ASSERT_EQ(slowRead->Start(nullptr, c_poGui), KTX_RC_IN_PROGRESS);
  KTX_ComFileReaderGUI *reader = nullptr;
  Bytes bytes;
  ASSERT_EQ(Read(Device(0), 4, nullptr, bytes, &reader), KTX_CFRG_STATE_DONE);
  EXPECT_EQ(bytes, config);
  EXPECT_NE(slowRead->GetState(), KTX_CFRG_STATE_DONE);

  // One busy answer: one more read request, the next one 500 ms after it.
  const auto posted = c_oPage.Of(reader);
  ASSERT_GE(posted.size(), 3u);
  // Open answered (first read sent), busy answered (second read held back), first block answered.
  EXPECT_GE(posted[2].u32Tick - posted[1].u32Tick, 500u);
  EXPECT_LT(posted[1].u32Tick - posted[0].u32Tick, 500u);
  // Status=2 is the busy status seen in the read answers.
  EXPECT_FALSE(Traffic(sim, {"<<--", "KTX_SMI_FILE_READ_DIRECT", "Status=2)"}).empty());

  ASSERT_EQ(c_oPage.WaitForState(slowRead, kReadEnds, kEndMs), KTX_CFRG_STATE_DONE);
  EXPECT_EQ(Contents(*slowRead->GetBuffer()), config);
  // The busy sensor: 1 + 2 reads; the slow one: 8 + 2.
  EXPECT_EQ(Traffic(sim, {"-->>", "KTX_SMI_FILE_READ_DIRECT(File="}).size(), 13u);
}

TEST_P(FileTransfer, UnknownFileIdIsRefusedAndLeavesNoChild) {
  StartSim({Sensor(GetParam(), 5)});
  auto *reader = Keep(new KTX_ComFileReaderGUI(5, new KTX_BufferHeap(), Device(0), nullptr));
  // File id 5 for reading and id 3 for writing are refused synchronously by Start. No machine is
  // attached to either the reader or the page.
  EXPECT_EQ(reader->Start(nullptr, c_poGui), KTX_RC_FILE_ACCESS_NOT_SUPPORTED);
  EXPECT_EQ(reader->GetNextChild(nullptr), nullptr);
  EXPECT_EQ(reader->GetParent(), nullptr);
  EXPECT_EQ(c_poGui->GetNextChild(nullptr), nullptr);
  auto *writer = Keep(new KTX_ComFileWriterGUI(3, new KTX_BufferHeap(), Device(0)));
  EXPECT_EQ(writer->Start(nullptr, c_poGui), KTX_RC_FILE_ACCESS_NOT_SUPPORTED);
  EXPECT_EQ(writer->GetNextChild(nullptr), nullptr);
  // A flash writer that is never run goes with its file writer.
  auto *heap = new KTX_BufferHeap();
  // Built with no channel or address and never run; only its destruction is exercised here.
  auto *flash = new KTX_ComFlashFileWriter(4, heap, nullptr, nullptr, 768, KTX_ComFlashFileWriter::c_u32FlagRebootFirst);
  heap->Delete();
  flash->Delete();
  // The count covers every live file writer of its class, so this also needs the writers from
  // earlier steps in this test to be gone. The wait allows up to 1000 ms.
  EXPECT_TRUE(WaitUntil([] { return KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_COM_FILE_WRITER).i32Current == 0; }, 1000));
}

TEST_P(FileTransfer, MissingConfigurationFailsWithTheSensorsCode) {
  KTX_SensorSim &sim = StartSim({Sensor(GetParam(), 6)});
  Bytes bytes;
  KTX_ComFileReaderGUI *reader = nullptr;
  ASSERT_EQ(Read(Device(0), 4, nullptr, bytes, &reader), KTX_SM_STATE_FAILED);
  EXPECT_EQ(reader->GetResult(), KTX_RC_FILE_NOT_FOUND);
  EXPECT_EQ(sim.GetStatus(0).i32OpenFiles, 0);
}

TEST_P(FileTransfer, ARequestGivenUpBeforeItsAnswerIsFreedWithTheAnswer) {
  StartSim({Sensor(GetParam(), 6)});
  KTX_DeviceState *device = Device(0);
  c_poGui->SetMessage(KTX_BASE_CLASS_MESSAGE_SUPERVISOR, KTX_WM_STATE_MACHINE_NOTIFICATION);
  // Compares against the count before this request, not zero, because other supervisors may be
  // alive while the link runs.
  const int32_t before = KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current;
  KTX_DeviceAddress address;
  address.SetStackVariable();
  device->GetAddress(address);
  KTX_MessageSupervisor *request = KTX_MessageSupervisor::NewMessage();
  ASSERT_NE(request, nullptr);
  request->SetDestination(address);
  request->SetMessageId(KTX_SMI_SET);
  ASSERT_EQ(request->PutUint16(KTX_SMIS_VIDEO_STATS_RESET), KTX_RC_OK);
  ASSERT_EQ(request->RegisterParent(c_poGui), KTX_RC_OK);
  ASSERT_EQ(device->GetChannel()->Submit(request), KTX_RC_OK);
  // Given up at once: the answer comes after.
  request->Delete();
  ASSERT_TRUE(WaitUntil([&] { return !c_oPage.Of(request).empty(); }, kEndMs));
  // Every child posted so far is removed from the page's pending objects. Only after that is the
  // supervisor count expected to fall back to its earlier value.
  for (const RecordingPage::Posted &posted : c_oPage.Take()) c_poGui->RemovePendingObject(posted.poChild);
  // Request and answer are gone together.
  EXPECT_TRUE(WaitUntil(
      [&] { return KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current == before; }, kEndMs))
      << KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current - before << " left";
}

// Runs every FileTransfer test twice, over UDP and over the pty bus, named through LinkName.
INSTANTIATE_TEST_SUITE_P(Links, FileTransfer, ::testing::Values(LinkKind::Udp, LinkKind::Serial), LinkName);

// A parent that records the states of its child machine.
class RecordingParent : public KTX_StateMachine {
public:
  RecordingParent() : KTX_StateMachine(KTX_BASE_CLASS_COM_BASE) {}
  // Notifications can arrive on reactor worker threads, so the state list is guarded by the mutex
  // and waiters are woken on each change.
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override {
    std::lock_guard<std::mutex> lock(c_oMutex);
    c_vi32States.push_back(p_poChild->GetState());
    c_oChanged.notify_all();
  }
  // Returns true once the state has ever been recorded, even if the child has moved on since.
  // Returns false when the timeout passes first.
  bool WaitFor(int32_t p_i32State, int p_iTimeoutMs) {
    std::unique_lock<std::mutex> lock(c_oMutex);
    return c_oChanged.wait_for(lock, std::chrono::milliseconds(p_iTimeoutMs), [&] {
      return std::find(c_vi32States.begin(), c_vi32States.end(), p_i32State) != c_vi32States.end();
    });
  }
  std::mutex c_oMutex;
  std::condition_variable c_oChanged;
  std::vector<int32_t> c_vi32States;
};

TEST_P(FileTransfer, EmptyBufferOpensSendsNoBlockAndIsAllSent) {
  KTX_SensorSim &sim = StartSim({Sensor(GetParam(), 7)});
  KTX_DeviceState *device = Device(0);
  KTX_DeviceAddress address;
  address.SetStackVariable();
  device->GetAddress(address);
  auto *parent = Keep(new RecordingParent());
  auto *heap = new KTX_BufferHeap();
  // The writer is given an empty heap, the link's channel and the device's address; the address is
  // read back from the device just above.
  auto *writer = new KTX_ComFileWriter(4, heap, device->GetChannel(), &address);
  heap->Delete();
  writer->RegisterParent(parent);
  // A plain KTX_ComFileWriter, unlike the page-level writer, has no flash or reboot phase. Its
  // states are seen only through RecordingParent.
  ASSERT_EQ(writer->Run(), KTX_RC_IN_PROGRESS);
  ASSERT_TRUE(parent->WaitFor(KTX_CFW_STATE_ALL_SENT, kEndMs));
  // With zero bytes to send, progress is already 100 once ALL_SENT is reached.
  EXPECT_EQ(writer->GetProgress(), 100);
  // Run is not permitted a second time on the same writer.
  EXPECT_EQ(writer->Run(), KTX_RC_OPERATION_NOT_PERMITTED);
  EXPECT_EQ(Traffic(sim, {"-->>", "KTX_SMI_FILE_OPEN("}).size(), 1u);
  // No write block may appear in either direction; the open alone is enough for an empty file.
  EXPECT_TRUE(Traffic(sim, {"KTX_SMI_FILE_WRITE_DIRECT"}).empty());
  // Closing is a separate step the caller must take. The writer reaches CLOSED only after this.
  ASSERT_EQ(writer->Close(), KTX_RC_IN_PROGRESS);
  ASSERT_TRUE(parent->WaitFor(KTX_CFW_STATE_CLOSED, kEndMs));
  EXPECT_EQ(writer->GetResult(), KTX_RC_OK);
  // The parent is deregistered before Delete, so no notification for it remains after this point.
  writer->DeregisterParent(parent);
  writer->Delete();
}

// A UDP peer on 127.0.0.1 that answers file requests wrongly: p_fnAnswer fills
// the answer's message id and payload for each request it receives.
class WrongSensor {
public:
  using Answer = std::function<void(KTX_MessageSupervisor &p_roRequest, KTX_MessageSupervisor &p_roAnswer)>;
  explicit WrongSensor(Answer p_fnAnswer) : c_fnAnswer(std::move(p_fnAnswer)) {
    // Binding to port 0 on loopback lets the system pick a free port. getsockname then reads that
    // port back for GetPort.
    c_iSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(c_iSocket, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(c_iSocket, reinterpret_cast<sockaddr *>(&a), &length);
    c_u16Port = ntohs(a.sin_port);
    // The thread starts only after the socket is bound and the port is known.
    c_oThread = std::thread([this] { Serve(); });
  }
  ~WrongSensor() {
    // The stop flag is set and the thread joined before the socket is closed, so Serve never polls
    // a closed descriptor.
    c_bStop = true;
    c_oThread.join();
    ::close(c_iSocket);
  }
  uint16_t GetPort() const { return c_u16Port; }

private:
  void Serve() {
    while (!c_bStop) {
      pollfd fd{c_iSocket, POLLIN, 0};
      // The 20 ms poll timeout bounds how long the destructor waits for Serve to notice c_bStop.
      if (::poll(&fd, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      KTX_MessageSupervisor *request = KTX_MessageSupervisor::NewMessage();
      // A fresh message object is used per datagram, and the datagram is received straight into
      // its buffer.
      const ssize_t n = ::recvfrom(c_iSocket, request->GetBuffer(), static_cast<size_t>(request->GetBufferSize()), 0,
                                   reinterpret_cast<sockaddr *>(&from), &fromLength);
      // Datagrams that are empty or fail to decode get no answer at all.
      if (n > 0 && request->Decode(static_cast<int32_t>(n)) == KTX_RC_OK) {
        KTX_MessageSupervisor *answer = KTX_MessageSupervisor::NewMessage();
        // The answer starts with the request's message id; c_fnAnswer may overwrite it, as the
        // OpenAnsweredAsARead case does.
        answer->SetMessageId(request->GetMessageId());
        c_fnAnswer(*request, *answer);
        // Encoded as a response with the request's protocol and sequence. If encoding fails,
        // nothing is sent for that request.
        if (answer->EncodeResponse(request->GetProtocol(), static_cast<uint16_t>(request->GetSequence()), 0) ==
            KTX_RC_OK) {
          ::sendto(c_iSocket, answer->GetMessageData(), static_cast<size_t>(answer->GetMessageLength()), 0,
                   reinterpret_cast<sockaddr *>(&from), fromLength);
        }
        answer->Delete();
      }
      request->Delete();
    }
  }

  Answer c_fnAnswer;
  int c_iSocket = -1;
  uint16_t c_u16Port = 0;
  // Atomic because it is written by the test thread and read by the Serve thread.
  std::atomic<bool> c_bStop{false};
  std::thread c_oThread;
};

// A read answer: handle, first and end address, block address, byte count, status, no data.
void ReadAnswer(KTX_MessageSupervisor &p_roAnswer, uint32_t p_u32Handle, uint32_t p_u32Block) {
  // Writes five 32-bit values (handle, 0, 1000, block, a byte count of 0), then one status byte of
  // 0.
  for (uint32_t v : {p_u32Handle, 0u, 1000u, p_u32Block, 0u}) p_roAnswer.PutUint32(v);
  p_roAnswer.PutUint8(0);
}

struct WrongAnswerCase {
  const char *szName;
  WrongSensor::Answer fnAnswer;
};

// Lets gtest print the case by its name instead of the struct's raw bytes.
void PrintTo(const WrongAnswerCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class WrongAnswers : public ::testing::TestWithParam<WrongAnswerCase>, public SensorOperationTest {
protected:
  // Factor 1 here, where the FileTransfer fixture uses 2 to run twice as fast as real time.
  void SetUp() override { SetUpPeer(1); }
  void TearDown() override { TearDownPeer(); }
};

// An open or read answer that does not fit the transfer ends it at once with
// 800 rather than leaving it waiting for an answer that will never come.
TEST_P(WrongAnswers, FailTheTransferWithCorruptedMessage) {
  // There is no emulator here: the device state is assembled by hand around the UDP channel for
  // the WrongSensor port.
  WrongSensor sensor(GetParam().fnAnswer);
  KTX_DeviceAddress address;
  address.SetStackVariable();
  ASSERT_EQ(address.Parse(("127.0.0.1:" + std::to_string(sensor.GetPort())).c_str()), KTX_RC_OK);
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(c_oChannels.GetChannel(address, channel), KTX_RC_OK);
  auto *device = Keep(new KTX_DeviceState(false));
  device->SetAddress(address);
  device->SetChannel(channel);
  auto *reader = Keep(new KTX_ComFileReaderGUI(4, new KTX_BufferHeap(), device, nullptr));
  ASSERT_EQ(reader->Start(nullptr, c_poGui), KTX_RC_IN_PROGRESS);
  // The 5000 ms limit is far beyond the immediate failure expected; reaching it means the reader
  // kept waiting.
  ASSERT_EQ(c_oPage.WaitForState(reader, kReadEnds, 5000), KTX_SM_STATE_FAILED);
  EXPECT_EQ(reader->GetResult(), KTX_RC_MESSAGE_CORRUPTED);
  EXPECT_TRUE(WaitUntil([&] { return c_poGui->GetNextChild(nullptr) == nullptr; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongAnswers,
    ::testing::Values(
        WrongAnswerCase{"OpenWithoutHandle", [](KTX_MessageSupervisor &, KTX_MessageSupervisor &) {}},
        WrongAnswerCase{"OpenAnsweredAsARead",
                        [](KTX_MessageSupervisor &, KTX_MessageSupervisor &a) {
                          // The answer to the open comes back with the read message id and handle
                          // 7.
                          a.SetMessageId(KTX_SMI_FILE_READ_DIRECT);
                          a.PutUint32(7);
                        }},
        WrongAnswerCase{"ReadOfAnotherHandle",
                        [](KTX_MessageSupervisor &r, KTX_MessageSupervisor &a) {
                          if (r.GetMessageId() == KTX_SMI_FILE_OPEN) {
                            a.PutUint32(7);
                          } else {
                            // The open hands out handle 7, but the read answer names handle 8.
                            ReadAnswer(a, 8, 0);
                          }
                        }},
        WrongAnswerCase{"ReadOfAnotherBlock",
                        [](KTX_MessageSupervisor &r, KTX_MessageSupervisor &a) {
                          if (r.GetMessageId() == KTX_SMI_FILE_OPEN) {
                            a.PutUint32(7);
                          } else {
                            // The handle matches, but the answer reports block address 512.
                            ReadAnswer(a, 7, 512);
                          }
                        }},
        WrongAnswerCase{"ReadCutShort",
                        [](KTX_MessageSupervisor &r, KTX_MessageSupervisor &a) {
                          a.PutUint32(7);
                          // A read answer carries only two 32-bit values instead of five values
                          // and a status byte.
                          if (r.GetMessageId() != KTX_SMI_FILE_OPEN) a.PutUint32(0);
                        }}),
    [](const ::testing::TestParamInfo<WrongAnswerCase> &p_roInfo) { return std::string(p_roInfo.param.szName); });

TEST(FlashFileWriter, ProgressFollowsTheCountdown) {
  // Countdowns of 800 and 500 both map to 0, 250 to 49 and 1 to 98. Even a countdown of 0 gives
  // 99, not 100.
  const std::vector<std::pair<uint32_t, int32_t>> cases{{800, 0}, {500, 0}, {250, 49}, {1, 98}, {0, 99}};
  for (const auto &[countdown, progress] : cases) {
    EXPECT_EQ(KTX_ComFlashFileWriter::FlashProgress(countdown), progress) << countdown;
  }
}

} // namespace

// A 1 MiB file read through the whole stack (file reader -> channel ->
// protocol -> UDP transport -> emulated sensor on 127.0.0.1 and back) against
// the TFTP reference doing the same lock-step transfer of 512-byte blocks: the
// tftp-hpa client fetching a 1 MiB file from a tftpd-hpa server that this
// program starts on an ephemeral port of 127.0.0.1 over a temporary folder,
// once with a client process per file and once with one client fetching many
// (the fair baseline: the stack starts no process per file).
// Every thread and child process is pinned to the same CPU. The last line
// printed is the stack's throughput as a ratio of the reference's.
//
// The speed of a shared machine's processor drifts by tens of percent from one
// second to the next, so the two are measured in short repetitions, shuffled
// into each other, and compared by the median of each.

#include "BenchEmulatedLink.h"
#include "BenchResults.h"
#include "buffers/BufferHeap.h"
#include "buffers/Crc32.h"
#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "operations/ComFileReader.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr uint32_t kFileSize = 1u << 20;
const char *const kServer = "/usr/sbin/in.tftpd";
const char *const kClient = "/usr/bin/tftp";

std::string g_folder;

std::vector<uint8_t> FileBytes() {
  std::vector<uint8_t> bytes(kFileSize);
  uint32_t x = 12345;
  for (uint8_t &b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

void WriteFile(const std::string &p_strPath, const std::vector<uint8_t> &p_roBytes) {
  std::ofstream(p_strPath, std::ios::binary).write(reinterpret_cast<const char *>(p_roBytes.data()),
                                                   static_cast<std::streamsize>(p_roBytes.size()));
}

// A UDP port of 127.0.0.1 that was free a moment ago.
uint16_t FreePort() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
  ::close(s);
  return ntohs(a.sin_port);
}

// Starts a program; its standard input is read from p_strInput when one is named.
pid_t Spawn(const std::vector<std::string> &p_vstrArgs, const std::string &p_strInput = "") {
  std::vector<char *> argv;
  for (const std::string &a : p_vstrArgs) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!p_strInput.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, p_strInput.c_str(), O_RDONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Reads file 4 of the emulated sensor to its end, one read after the other.
class Reads : public KTX_StateMachine {
public:
  Reads() : KTX_StateMachine(KTX_BASE_CLASS_COM_BASE) {}
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override {
    const int32_t state = p_poChild->GetState();
    if (state == KTX_CFR_STATE_END_OF_FILE || state == KTX_CFR_STATE_CLOSED || state == KTX_SM_STATE_FAILED ||
        state == KTX_SM_STATE_ABORTED) {
      std::lock_guard<std::mutex> lock(c_oMutex);
      c_i32State = state;
      c_oDone.notify_all();
    }
  }
  int32_t Wait() {
    std::unique_lock<std::mutex> lock(c_oMutex);
    c_oDone.wait(lock, [&] { return c_i32State != 0; });
    const int32_t state = c_i32State;
    c_i32State = 0;
    return state;
  }

private:
  std::mutex c_oMutex;
  std::condition_variable c_oDone;
  int32_t c_i32State = 0;
};

void BM_StackFileRead(benchmark::State &state) {
  const std::vector<uint8_t> bytes = FileBytes();
  KTX_SimOptions options;
  // Nobody reads the emulator's traffic here: it makes no lines.
  options.bKeepTraffic = false;
  KTX_SimSensorConfig sensor;
  sensor.u16Port = 0;
  sensor.strStateFolder = g_folder + "/state";
  // The sensor's configuration record: CRC, length, then the 1 MiB file.
  ::mkdir(sensor.strStateFolder.c_str(), 0700);
  const std::string dir = sensor.strStateFolder + "/0A00000000000001";
  ::mkdir(dir.c_str(), 0700);
  std::vector<uint8_t> record(8);
  const uint32_t crc = KTX_Crc32Update(0, bytes.data(), kFileSize);
  for (int i = 0; i < 4; ++i) {
    record[static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    record[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(kFileSize >> (8 * i));
  }
  record.insert(record.end(), bytes.begin(), bytes.end());
  WriteFile(dir + "/config.rec", record);
  options.voSensors.push_back(sensor);
  CBenchEmulatedLink link(options);
  if (!link.Start()) {
    state.SkipWithError("emulator or channel did not start");
    return;
  }
  {
    KTX_Channel *channel = link.GetChannel();
    KTX_DeviceAddress address;
    address.SetStackVariable();
    address.CopyFrom(link.GetAddress());
    Reads *parent = new Reads();
    for (auto _ : state) {
      auto *buffer = new KTX_BufferHeap();
      auto *reader = new KTX_ComFileReader(4, buffer, channel, &address);
      buffer->Delete();
      reader->RegisterParent(parent);
      bool ok = reader->Run() == KTX_RC_IN_PROGRESS && parent->Wait() == KTX_CFR_STATE_END_OF_FILE;
      ok = ok && reader->Close() == KTX_RC_IN_PROGRESS && parent->Wait() == KTX_CFR_STATE_CLOSED;
      uint32_t remaining = 0, total = 0;
      reader->GetBuffer()->GetByteCount(&remaining, &total);
      reader->DeregisterParent(parent);
      reader->Delete();
      if (!ok || total != kFileSize) {
        state.SkipWithError("the read did not complete");
        break;
      }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    parent->Delete();
  }
}

// One tftp client run fetching the file p_i32Files times, each into its own
// output file; true when every copy arrived whole.
bool FetchWithOneClient(const std::string &p_strPort, int32_t p_i32Files) {
  std::vector<std::string> outs;
  for (int32_t i = 0; i < p_i32Files; ++i) {
    outs.push_back(g_folder + "/fetched-" + std::to_string(i) + ".bin");
    ::unlink(outs.back().c_str());
  }
  pid_t client = -1;
  if (p_i32Files == 1) {
    client = Spawn({kClient, "127.0.0.1", p_strPort, "-m", "binary", "-c", "get", "file.bin", outs[0]});
  } else {
    // Many transfers in one client: its commands come from standard input.
    const std::string commands = g_folder + "/commands.txt";
    std::string text = "mode binary\n";
    for (const std::string &out : outs) text += "get file.bin " + out + "\n";
    text += "quit\n";
    WriteFile(commands, std::vector<uint8_t>(text.begin(), text.end()));
    client = Spawn({kClient, "127.0.0.1", p_strPort}, commands);
  }
  if (client <= 0) {
    return false;
  }
  int status = 0;
  ::waitpid(client, &status, 0);
  for (const std::string &out : outs) {
    struct stat st {};
    if (::stat(out.c_str(), &st) != 0 || st.st_size != kFileSize) {
      return false;
    }
  }
  return true;
}

// The reference: tftpd-hpa serving the file, tftp-hpa fetching it. With
// p_i32Files 1 every transfer starts a client process of its own, which the
// stack never pays; with more, one client fetches them all, so only the
// transfers are counted (the server still forks per transfer, as it always
// does). The second is the fair baseline; both are printed.
void TftpGet(benchmark::State &state, int32_t p_i32Files) {
  if (::access(kServer, X_OK) != 0 || ::access(kClient, X_OK) != 0) {
    state.SkipWithError("tftpd-hpa and tftp-hpa are not installed (scripts/bench installs them)");
    return;
  }
  const std::string root = g_folder + "/tftp";
  ::mkdir(root.c_str(), 0755);
  ::chmod(g_folder.c_str(), 0755);
  WriteFile(root + "/file.bin", FileBytes());
  ::chmod((root + "/file.bin").c_str(), 0644);
  const std::string port = std::to_string(FreePort());
  const pid_t server = Spawn({kServer, "--foreground", "--address", "127.0.0.1:" + port, "--secure", root});
  if (server <= 0) {
    state.SkipWithError("tftpd did not start");
    return;
  }
  // The server may still be binding its socket: the first fetch is retried.
  for (int attempt = 0; attempt < 50 && !FetchWithOneClient(port, 1); ++attempt) {
  }
  for (auto _ : state) {
    if (!FetchWithOneClient(port, p_i32Files)) {
      state.SkipWithError("the fetch did not complete");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * p_i32Files * kFileSize);
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
}

constexpr int32_t kFilesPerClient = 8;

void BM_TftpGet(benchmark::State &state) { TftpGet(state, 1); }
void BM_TftpGetOneClient(benchmark::State &state) { TftpGet(state, kFilesPerClient); }

} // namespace

BENCHMARK(BM_TftpGet)->Name("tftp_get")->UseRealTime()->MinTime(0.5)->Repetitions(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TftpGetOneClient)
    ->Name("tftp_get_one_client")
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackFileRead)
    ->Name("stack_file_read")
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // Every thread and child process inherits this placement.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(0, &cpus);
  if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
    std::perror("sched_setaffinity");
  }
  char folder[] = "/tmp/ktx-file-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_folder = folder;
  SetLogFileName("/dev/null");
  CBenchResults::InitializeInterleaved(argc, argv);
  CBenchResults results;
  benchmark::RunSpecifiedBenchmarks(&results);
  benchmark::Shutdown();
  const std::string cleanup = "rm -rf '" + g_folder + "'";
  if (std::system(cleanup.c_str()) != 0) {
    std::fprintf(stderr, "could not remove %s\n", g_folder.c_str());
  }
  const double tftp = results.MedianCounter("tftp_get", "bytes_per_second");
  const double oneClient = results.MedianCounter("tftp_get_one_client", "bytes_per_second");
  const double stack = results.MedianCounter("stack_file_read", "bytes_per_second");
  std::printf("1 MiB file read, medians of the repetitions: stack %.2f MiB/s, TFTP (tftpd-hpa + tftp-hpa) %.2f MiB/s "
              "with a client process per file, %.2f MiB/s with one client fetching %d files\n",
              stack / 1048576.0, tftp / 1048576.0, oneClient / 1048576.0, kFilesPerClient);
  std::printf("stack/TFTP ratio, client per file (the stack starts no process): %.3f\n",
              CBenchResults::Ratio(stack, tftp));
  std::printf("stack/TFTP ratio, one client (the fair baseline): %.3f\n", CBenchResults::Ratio(stack, oneClient));
  return 0;
}

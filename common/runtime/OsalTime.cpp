#include "runtime/OsalTime.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<OsalTickSource> g_tickSource{nullptr};
// The test clock: at real time g_u64SpeedOrigin it read g_u64SpeedBase and it
// runs g_u32Speed times faster from there. A change of speed starts from the
// tick of that moment, so the clock never jumps, and never runs backwards.
// Readers take the three under a sequence count (odd while they change).
std::atomic<uint32_t> g_u32Sequence{0};
std::atomic<uint32_t> g_u32Speed{1};
std::atomic<uint64_t> g_u64SpeedOrigin{0};
std::atomic<uint64_t> g_u64SpeedBase{0};

uint64_t RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t TestClockAt(uint64_t p_u64RealMs) {
  for (;;) {
    const uint32_t before = g_u32Sequence.load(std::memory_order_acquire);
    const uint64_t origin = g_u64SpeedOrigin.load(std::memory_order_acquire);
    const uint64_t base = g_u64SpeedBase.load(std::memory_order_acquire);
    const uint32_t speed = g_u32Speed.load(std::memory_order_acquire);
    if ((before & 1u) == 0 && g_u32Sequence.load(std::memory_order_acquire) == before) {
      return base + (p_u64RealMs > origin ? p_u64RealMs - origin : 0) * speed;
    }
  }
}

uint32_t AcceleratedTick() { return static_cast<uint32_t>(TestClockAt(RealMs())); }

OsalLocalTime FromTm(const std::tm &t) {
  return OsalLocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

bool DebuggerAttached() {
  // /proc/self/status carries "TracerPid:\t<pid>"; non-zero means a tracer is attached.
  std::FILE *f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) {
    return false;
  }
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      attached = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return attached;
}

} // namespace

uint32_t OsalGetTickCount() {
  OsalTickSource source = g_tickSource.load(std::memory_order_acquire);
  if (source != nullptr) {
    return source();
  }
  return static_cast<uint32_t>(RealMs());
}

void OsalSetTickSource(OsalTickSource p_pfnSource) { g_tickSource.store(p_pfnSource, std::memory_order_release); }

void OsalSetTestClockSpeed(uint32_t p_u32Factor) {
  const uint32_t speed = p_u32Factor <= 1 ? 1u : p_u32Factor;
  const bool running = g_tickSource.load(std::memory_order_acquire) == &AcceleratedTick;
  if (!running && speed == 1) {
    return;
  }
  // Goes on from the tick shown now: the real one, or the test clock's own
  // (which stays ahead of the real one, now running at real speed).
  const uint64_t now = RealMs();
  const uint64_t from = running ? TestClockAt(now) : now;
  g_u32Sequence.fetch_add(1, std::memory_order_acq_rel);
  g_u64SpeedOrigin.store(now, std::memory_order_release);
  g_u64SpeedBase.store(from, std::memory_order_release);
  g_u32Speed.store(speed, std::memory_order_release);
  g_u32Sequence.fetch_add(1, std::memory_order_acq_rel);
  OsalSetTickSource(&AcceleratedTick);
}

int32_t OsalTicksToRealMs(int32_t p_i32Ticks) {
  if (p_i32Ticks <= 0) {
    return 0;
  }
  const uint32_t speed = g_tickSource.load(std::memory_order_acquire) == &AcceleratedTick
                             ? g_u32Speed.load(std::memory_order_acquire)
                             : 1u;
  const int32_t real = static_cast<int32_t>((static_cast<uint32_t>(p_i32Ticks) + speed - 1) / speed);
  return real < 1 ? 1 : real;
}

void OsalSleep(uint32_t p_u32Milliseconds) {
  timespec ts{static_cast<time_t>(p_u32Milliseconds / 1000), static_cast<long>(p_u32Milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t OsalFetchCurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

OsalLocalTime OsalGetLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return FromTm(t);
}

OsalLocalTime OsalGetSystemTime() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  return FromTm(t);
}

void OsalDebugBreak() {
  if (DebuggerAttached()) {
    std::raise(SIGTRAP);
  }
}

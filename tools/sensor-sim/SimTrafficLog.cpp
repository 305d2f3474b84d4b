/*
 * Keeps a timestamped, thread-safe log of the emulator's traffic lines. Open picks where lines go
 * and restarts the clock, Line formats one line and sends it to memory and the file, and GetLines
 * and GetLineCount read back under the same lock. The mutex guards the file, the kept lines and
 * the count. The atomic wanted flag lets callers skip work without taking the lock.
 */
#include "sensor-sim/SimTrafficLog.h"

#include "runtime/ReturnCode.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

namespace {

// The monotonic clock keeps line times steady when the wall clock is set.
uint64_t MonotonicNs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

// Before Open the log keeps lines in memory and counts as wanted, with no file and the clock
// starting at construction.
KTX_SimTrafficLog::KTX_SimTrafficLog() : c_poFile(nullptr), c_bOwnFile(false), c_u64StartNs(MonotonicNs()), c_u64Count(0),
      c_bKeepLines(true), c_bWanted(true) {}

KTX_SimTrafficLog::~KTX_SimTrafficLog() { Close(); }

int32_t KTX_SimTrafficLog::Open(const std::string &p_strTarget, bool p_bKeepLines) {
  // Close takes the lock itself, so it runs before this guard.
  Close();
  OsalThreadMutexGuard guard(c_oLock);
  c_u64StartNs = MonotonicNs();
  c_bKeepLines = p_bKeepLines;
  // Lines are wanted only if something receives them: memory, standard output or a file.
  c_bWanted.store(p_bKeepLines || !p_strTarget.empty(), std::memory_order_relaxed);
  if (p_strTarget == "-") {
    c_poFile = stdout;
  } else if (!p_strTarget.empty()) {
    c_poFile = std::fopen(p_strTarget.c_str(), "a");
    if (c_poFile == nullptr) {
      return KTX_RC_FILE_OPEN_FAILED;
    }
    c_bOwnFile = true;
  }
  return KTX_RC_OK;
}

void KTX_SimTrafficLog::Close() {
  OsalThreadMutexGuard guard(c_oLock);
  if (c_poFile != nullptr && c_bOwnFile) {
    std::fclose(c_poFile);
  }
  c_poFile = nullptr;
  c_bOwnFile = false;
  // After Close, lines are still wanted when memory keeping is on, so they keep landing in memory
  // only.
  c_bWanted.store(c_bKeepLines, std::memory_order_relaxed);
}

void KTX_SimTrafficLog::Line(const std::string &p_strLink, const char *p_szFormat, ...) {
  // A line is made for every message in and out: the prefix is written by
  // hand and the text formatted once, straight behind it.
  if (!IsWanted()) {
    return;
  }
  char line[2200];
  OsalThreadMutexGuard guard(c_oLock);
  // Seconds with three decimals, right-aligned in ten places.
  const uint64_t ms = (MonotonicNs() - c_u64StartNs + 500000) / 1000000;
  char digits[24];
  int count = 0;
  // The whole seconds are collected least digit first and copied back in reverse.
  uint64_t whole = ms / 1000;
  do {
    digits[count++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  size_t n = 0;
  for (int pad = count; pad < 6; ++pad) {
    line[n++] = ' ';
  }
  while (count > 0) {
    line[n++] = digits[--count];
  }
  line[n++] = '.';
  line[n++] = static_cast<char>('0' + ms % 1000 / 100);
  line[n++] = static_cast<char>('0' + ms % 100 / 10);
  line[n++] = static_cast<char>('0' + ms % 10);
  line[n++] = ' ';
  // The link, left-aligned in 22 places; a longer name is kept whole.
  const size_t link = p_strLink.size() < 256 ? p_strLink.size() : 256;
  std::memcpy(line + n, p_strLink.data(), link);
  n += link;
  for (size_t pad = link; pad < 22; ++pad) {
    line[n++] = ' ';
  }
  line[n++] = ' ';
  va_list args;
  va_start(args, p_szFormat);
  // vsnprintf returns the length it would have written, which can exceed the room left.
  const int written = std::vsnprintf(line + n, sizeof line - n, p_szFormat, args);
  va_end(args);
  if (written > 0) {
    // On truncation, n stops one short of the end, so the terminating null is not counted.
    n += static_cast<size_t>(written) < sizeof line - n ? static_cast<size_t>(written) : sizeof line - n - 1;
  }
  if (c_bKeepLines) {
    c_dqLines.emplace_back(line, n);
    // The memory copy is bounded at c_szKeptLines; the oldest lines are dropped first.
    while (c_dqLines.size() > c_szKeptLines) {
      c_dqLines.pop_front();
    }
  }
  // The count includes every line made, whether it was kept, written or both.
  ++c_u64Count;
  if (c_poFile != nullptr) {
    std::fwrite(line, 1, n, c_poFile);
    std::fputc('\n', c_poFile);
    // Each line is flushed, so a reader of the file sees it at once.
    std::fflush(c_poFile);
  }
}

// The snapshot is copied under the lock, so the caller's vector is not touched by later lines.
std::vector<std::string> KTX_SimTrafficLog::GetLines() const {
  OsalThreadMutexGuard guard(c_oLock);
  return {c_dqLines.begin(), c_dqLines.end()};
}

uint64_t KTX_SimTrafficLog::GetLineCount() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_u64Count;
}

std::string KTX_SimTrafficLog::Hex(const uint8_t *p_pu8Data, int32_t p_i32Count, int32_t p_i32Max) {
  std::string text;
  // For example, bytes 0A FF 01 with a limit of 2 give "0A FF ...".
  const int32_t shown = p_i32Count < p_i32Max ? p_i32Count : p_i32Max;
  for (int32_t i = 0; i < shown; ++i) {
    char pair[4];
    // Four bytes hold a blank, two hex digits and the null.
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", p_pu8Data[i]);
    text += pair;
  }
  if (shown < p_i32Count) {
    text += " ...";
  }
  return text;
}

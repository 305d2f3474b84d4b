/*
 * Records SIGINT, SIGTERM and SIGHUP in two atomics that the rest of the program polls. The
 * handler keeps the first signal's number and counts every arrival.
 */
#include "CliInterrupt.h"

#include <atomic>
#include <csignal>

namespace {

// Lock-free atomics: the only things a signal handler may touch.
std::atomic<int> g_iCount{0};
std::atomic<int> g_iFirstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int p_iSignal) {
  int none = 0;
  // The exchange succeeds only while nothing is stored, so SIGTERM followed by SIGINT still exits
  // 143.
  g_iFirstSignal.compare_exchange_strong(none, p_iSignal);
  g_iCount.fetch_add(1);
}

} // namespace

void CCliInterrupt::Install() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool CCliInterrupt::IsInterrupted() { return g_iCount.load() > 0; }

int CCliInterrupt::Count() { return g_iCount.load(); }

int CCliInterrupt::ExitStatus() {
  const int signal = g_iFirstSignal.load();
  // When no signal has been recorded, the SIGINT status is returned.
  return signal == 0 ? c_iExitStatus : 128 + signal;
}

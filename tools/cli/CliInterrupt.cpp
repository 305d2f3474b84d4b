#include "CliInterrupt.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_bInterrupted{false};

extern "C" void OnInterrupt(int) { g_bInterrupted.store(true); }

} // namespace

void CCliInterrupt::Install() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

bool CCliInterrupt::IsInterrupted() { return g_bInterrupted.load(); }

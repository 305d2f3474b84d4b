#include "CliInterrupt.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> g_iInterrupts{0};

extern "C" void OnInterrupt(int) { g_iInterrupts.fetch_add(1); }

} // namespace

void CCliInterrupt::Install() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

bool CCliInterrupt::IsInterrupted() { return g_iInterrupts.load() > 0; }

int CCliInterrupt::Count() { return g_iInterrupts.load(); }

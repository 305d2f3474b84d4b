#pragma once
// Ctrl-C, SIGTERM and SIGHUP for the command line: the signal handler only
// counts the signal, and the code that waits on an operation polls the count
// and aborts the operation through its state machines, so that nothing is left
// half-done whichever way the program is told to stop.

class CCliInterrupt {
public:
  // Installs the handler for SIGINT, SIGTERM and SIGHUP (without restarting
  // interrupted system calls).
  static void Install();
  static bool IsInterrupted();
  // How many of those signals arrived so far (a second one may end at once).
  static int Count();
  // The exit status of a program ended by the first signal: 128 + its number
  // (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
  static int ExitStatus();
  // The exit status of a program ended by SIGINT.
  static constexpr int c_iExitStatus = 130;
};

#pragma once
// Ctrl-C for the command line: the signal handler only raises a flag, and the
// code that waits on an operation polls it and aborts the operation through its
// state machines, so that nothing is left half-done.

class CCliInterrupt {
public:
  // Installs the SIGINT handler (without restarting interrupted system calls).
  static void Install();
  static bool IsInterrupted();
  // How many interrupts have come so far.
  static int Count();
  // The exit status of a program ended by SIGINT.
  static constexpr int c_iExitStatus = 130;
};

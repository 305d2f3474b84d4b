#pragma once
// tarnvel run as a separate process the way a user or a script runs it: its
// standard output and standard error read apart, standard error on a pipe or
// on a pseudo-terminal, and Ctrl-C (or another signal) sent once a condition holds.

#include <csignal>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct CliRun {
  int iExit = -1;     // the exit status, or -1 when the program did not exit normally
  std::string strOut; // standard output
  std::string strErr; // standard error
  // Milliseconds from the signal to the program's exit; -1 when none was sent.
  long lInterruptToExitMs = -1;
};

struct CliRunOptions {
  bool bStderrOnTerminal = false;
  // Polled while the program runs; iSignal is sent the first time it is true.
  std::function<bool()> fnInterruptWhen;
  int iSignal = SIGINT;
  // Polled with standard error so far once iSignal went out; iSignal is sent
  // again the first time it is true (a second Ctrl-C).
  std::function<bool(const std::string &)> fnAgainWhen;
  std::chrono::milliseconds oDeadline{60000};
};

// Runs tarnvel with "--settings ./cli.conf" and p_vstrArgs in the working directory.
CliRun RunTarnvel(const std::vector<std::string> &p_vstrArgs, const CliRunOptions &p_roOptions = {});

/*
 * Runs tarnvel in a forked child, with standard output on a pipe and standard error on a pipe or a
 * pseudo-terminal, and reads both in one poll loop until both reach end of file or the deadline
 * passes. While it waits, the loop asks the caller's conditions whether to send the signal once
 * and then a second time. A program still holding a stream open at the deadline is killed, and the
 * exit status and the signal-to-exit time are filled in after waitpid.
 */
#include "CliProcess.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

CliRun RunTarnvel(const std::vector<std::string> &p_vstrArgs, const CliRunOptions &p_roOptions) {
  CliRun run;
  int out[2];
  int err[2];
  // On a setup failure the run comes back with iExit -1 and empty output, and no process is
  // started.
  if (pipe(out) != 0) return run;
  if (p_roOptions.bStderrOnTerminal) {
    if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) return run;
  } else if (pipe(err) != 0) {
    return run;
  }
  std::vector<std::string> args{"tarnvel", "--settings", "./cli.conf", "--log", "./_Log_TarnvelWizard.txt"};
  args.insert(args.end(), p_vstrArgs.begin(), p_vstrArgs.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    execv(KTX_TARNVEL_PROGRAM, argv.data());
    // 127 reports that execv itself failed, so no tarnvel code ran.
    _exit(127);
  }
  // The parent closes its copies of the write ends; otherwise the read ends would never see end of
  // file once the child exits.
  close(out[1]);
  close(err[1]);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + p_roOptions.oDeadline;
  Clock::time_point interrupted{};
  bool sent = false;
  bool again = false;
  bool outOpen = true;
  bool errOpen = true;
  while ((outOpen || errOpen) && Clock::now() < deadline) {
    if (!sent && p_roOptions.fnInterruptWhen && p_roOptions.fnInterruptWhen()) {
      kill(pid, p_roOptions.iSignal);
      interrupted = Clock::now();
      sent = true;
    }
    if (sent && !again && p_roOptions.fnAgainWhen && p_roOptions.fnAgainWhen(run.strErr)) {
      kill(pid, p_roOptions.iSignal);
      again = true;
    }
    // A closed stream gets fd -1, which poll ignores, and the 10 ms timeout keeps both conditions
    // checked even while the program prints nothing.
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, 10) <= 0) continue;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.strOut : run.strErr).append(buffer, static_cast<size_t>(n));
      } else {
        // End of file, or EIO from a terminal whose other side closed.
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
  }
  if (outOpen || errOpen) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (sent) {
    run.lInterruptToExitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - interrupted).count();
  }
  close(out[0]);
  close(err[0]);
  run.iExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

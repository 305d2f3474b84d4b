/*
 * Keeps a handle on the thread's current network namespace, joins the named one, and rejoins the
 * kept one on destruction.
 */
#include "support/InNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

InNamespace::InNamespace(const std::string &p_strName) {
  c_iOriginal = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(("/var/run/netns/" + p_strName).c_str(), O_RDONLY | O_CLOEXEC);
  // False if either handle failed to open or setns refused; the thread then stays where it was.
  c_bEntered = c_iOriginal >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
}

InNamespace::~InNamespace() {
  if (c_bEntered) ::setns(c_iOriginal, CLONE_NEWNET);
  if (c_iOriginal >= 0) ::close(c_iOriginal);
}

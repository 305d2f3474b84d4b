/*
 * Builds the wizard's and the sensors' namespaces by running ip commands through the shell, naming
 * them with this process's id so that test processes running side by side never clash, and deletes
 * both in the destructor. Construction first sweeps away namespaces of dead processes, then runs
 * the commands in order and stops at the first that fails, leaving its text in the problem string.
 */
#include "support/NetworkNamespaces.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// Removes the namespaces (and with them their veth ends) that an earlier test
// process left behind when it was killed: those named for a process that is
// gone.
void RemoveLeftovers() {
  DIR *dir = ::opendir("/var/run/netns");
  if (dir == nullptr) {
    return;
  }
  std::vector<std::string> gone;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Only names of the form ktxw or ktxs followed by at least one more character, which must then
    // be a pid.
    if (name.size() < 5 || name.compare(0, 3, "ktx") != 0 || (name[3] != 'w' && name[3] != 's')) {
      continue;
    }
    char *end = nullptr;
    const long pid = std::strtol(name.c_str() + 4, &end, 10);
    if (end == nullptr || *end != '\0' || pid <= 0) {
      continue;
    }
    // Signal 0 only probes the process; ESRCH means it is gone, while any other failure, such as a
    // process that is alive but not ours, keeps the namespace.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      gone.push_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string &name : gone) {
    std::system(("ip netns del " + name + " 2>/dev/null").c_str());
  }
}

} // namespace

NetworkNamespaces::NetworkNamespaces() {
  const std::string id = std::to_string(::getpid());
  c_strWizard = "ktxw" + id;
  c_strSensors = "ktxs" + id;
  const std::string w = "kw" + id;
  const std::string s = "ks" + id;
  // The veth pair is made in the current namespace and each end is moved before any address or
  // route is set on it, since those settings are made inside the target namespace.
  const std::vector<std::string> commands = {
      "ip netns add " + c_strWizard,
      "ip netns add " + c_strSensors,
      "ip link add " + w + " type veth peer name " + s,
      "ip link set " + w + " netns " + c_strWizard,
      "ip link set " + s + " netns " + c_strSensors,
      "ip -n " + c_strWizard + " addr add 10.77.0.1/24 dev " + w,
      "ip -n " + c_strWizard + " link set " + w + " up",
      "ip -n " + c_strWizard + " link set lo up",
      "ip -n " + c_strWizard + " route add default dev " + w,
      "ip -n " + c_strSensors + " addr add 10.77.0.11/24 dev " + s,
      "ip -n " + c_strSensors + " addr add 10.77.0.12/24 dev " + s,
      "ip -n " + c_strSensors + " addr add 10.77.0.13/24 dev " + s,
      "ip -n " + c_strSensors + " link set " + s + " up",
      "ip -n " + c_strSensors + " link set lo up",
      "ip -n " + c_strSensors + " route add default dev " + s,
  };
  // Checked before the sweep, so a run without root changes nothing.
  if (::geteuid() != 0) {
    c_strProblem = "not running as root";
    return;
  }
  RemoveLeftovers();
  for (const std::string &command : commands) {
    if (std::system((command + " 2>/dev/null").c_str()) != 0) {
      c_strProblem = "'" + command + "' failed";
      return;
    }
  }
}

NetworkNamespaces::~NetworkNamespaces() {
  std::system(("ip netns del " + c_strWizard + " 2>/dev/null").c_str());
  std::system(("ip netns del " + c_strSensors + " 2>/dev/null").c_str());
}

#include "support/NetworkNamespaces.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

NetworkNamespaces::NetworkNamespaces() {
  const std::string id = std::to_string(::getpid());
  c_strWizard = "ktxw" + id;
  c_strSensors = "ktxs" + id;
  const std::string w = "kw" + id;
  const std::string s = "ks" + id;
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
  if (::geteuid() != 0) {
    c_strProblem = "not running as root";
    return;
  }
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

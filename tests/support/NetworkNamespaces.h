#pragma once
// Two network namespaces joined by a veth pair, for tests that broadcast: the
// wizard's (10.77.0.1/24) and the sensors' (10.77.0.11-13/24). Both route
// everything, broadcasts included, over their end of the pair, so nothing
// leaves them. The addresses get no "brd", as a plain "ip addr add" leaves
// them: the kernel takes 10.77.0.255 as the subnet's broadcast all the same.
// Removed again when the object goes; those of a test process that was killed
// are removed by the next one. Needs root; Problem() says why none could be
// made.

#include <string>

class NetworkNamespaces {
public:
  NetworkNamespaces();
  ~NetworkNamespaces();
  NetworkNamespaces(const NetworkNamespaces &) = delete;
  NetworkNamespaces &operator=(const NetworkNamespaces &) = delete;

  // Empty when both namespaces stand.
  const std::string &Problem() const { return c_strProblem; }
  const std::string &Wizard() const { return c_strWizard; }
  const std::string &Sensors() const { return c_strSensors; }

private:
  std::string c_strWizard;
  std::string c_strSensors;
  std::string c_strProblem;
};

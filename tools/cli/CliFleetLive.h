#pragma once
// The live lines of a fleet run on standard error: one per running search or
// job (the sensor or link, what it does, how far it is) and a count of what
// runs, waits and has ended, redrawn in place a few times a second. Drawn only
// when standard error is a terminal and the user did not ask for quiet, like
// the progress bar; cleared before the table is printed.

#include <chrono>
#include <string>

class KTX_FleetRunner;

class CCliFleetLive {
public:
  CCliFleetLive(std::string p_strCommand, bool p_bQuiet);
  ~CCliFleetLive();
  CCliFleetLive(const CCliFleetLive &) = delete;
  CCliFleetLive &operator=(const CCliFleetLive &) = delete;

  // Redraws from the runner, at most every c_iRedrawMs (p_bNow: at once).
  void Draw(const KTX_FleetRunner &p_roRunner, bool p_bNow = false);
  // Clears the lines drawn.
  void Clear();
  bool IsShown() const { return c_bEnabled; }

  static constexpr int c_iRedrawMs = 200;
  // Running work beyond this many lines is counted, not listed.
  static constexpr int c_iMaxLines = 16;

private:
  std::string c_strCommand;
  bool c_bEnabled;
  int c_iLines = 0;
  std::chrono::steady_clock::time_point c_oLast{};
};

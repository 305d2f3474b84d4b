#pragma once
// A progress bar on standard error, drawn only when standard error is a
// terminal and the user did not ask for quiet; otherwise it writes nothing, so
// redirected output and scripts never see it.

#include <string>

class CCliProgress {
public:
  CCliProgress(const std::string &p_strLabel, bool p_bQuiet);
  ~CCliProgress();
  CCliProgress(const CCliProgress &) = delete;
  CCliProgress &operator=(const CCliProgress &) = delete;

  // Redraws the bar when the percentage (0..100, clamped) or the label changed.
  void Update(int p_iPercent);
  void SetLabel(const std::string &p_strLabel);
  // Clears the bar's line; further updates draw it again.
  void Finish();
  bool IsShown() const { return c_bEnabled; }

private:
  std::string c_strLabel;
  bool c_bEnabled;
  bool c_bDrawn;
  int c_iPercent;
};

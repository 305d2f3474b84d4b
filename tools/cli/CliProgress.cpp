/*
 * Draws a one-line progress bar on standard error and redraws it only when the clamped percentage
 * changes. Finish, also run by the destructor, erases the bar's line if anything was drawn.
 */
#include "CliProgress.h"

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int kBarWidth = 30;
}

CCliProgress::CCliProgress(const std::string &p_strLabel, bool p_bQuiet)
    : c_strLabel(p_strLabel), c_bEnabled(!p_bQuiet && isatty(STDERR_FILENO) == 1), c_bDrawn(false), c_iPercent(-1) {}

CCliProgress::~CCliProgress() { Finish(); }

void CCliProgress::SetLabel(const std::string &p_strLabel) {
  if (p_strLabel != c_strLabel) {
    c_strLabel = p_strLabel;
    // Resetting the remembered percentage to -1 makes the next Update redraw with the new label,
    // even at the same percentage.
    c_iPercent = -1;
  }
}

void CCliProgress::Update(int p_iPercent) {
  if (!c_bEnabled) return;
  const int percent = p_iPercent < 0 ? 0 : p_iPercent > 100 ? 100 : p_iPercent;
  if (percent == c_iPercent) return;
  c_iPercent = percent;
  char bar[kBarWidth + 1];
  // Integer arithmetic: 50% fills 15 of the 30 cells, and 3% fills none.
  const int filled = percent * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  // The carriage return plus the erase-line sequence redraws the bar in place on the same terminal
  // line.
  std::fprintf(stderr, "\r\033[K%s [%s] %3d%%", c_strLabel.c_str(), bar, percent);
  std::fflush(stderr);
  c_bDrawn = true;
}

void CCliProgress::Finish() {
  if (c_bDrawn) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    c_bDrawn = false;
  }
  // Even when nothing was drawn, the next Update always draws.
  c_iPercent = -1;
}

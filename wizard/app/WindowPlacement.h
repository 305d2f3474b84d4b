#pragma once
// The main window's placement kept in the program settings: the monitors it may
// be put back onto, and recording and applying the saved normal rectangle and
// maximized flag.

#include "app/ScreenRect.h"

#include <vector>

class QWidget;

// The full rectangles of the screens Qt knows (not their work areas).
std::vector<KTX_ScreenRect> GetMonitorRects();
// Records p_poWindow's normal rectangle and whether it is maximized.
void SaveWindowPlacement(QWidget *p_poWindow);
// Applies the saved rectangle (when all four coordinates were saved) and shows
// the window, maximized when the flag is set.
void RestoreWindowPlacement(QWidget *p_poWindow);

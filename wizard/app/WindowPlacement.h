#pragma once
// The main window's placement kept in the program settings: the monitors it may
// be put back onto, and recording and applying the saved normal rectangle and
// maximized flag.

#include "app/ScreenRect.h"

#include <vector>

class QRect;
class QWidget;

// The full rectangles of the screens Qt knows (not their work areas).
std::vector<KTX_ScreenRect> GetMonitorRects();
// Records p_poWindow's normal rectangle and whether it is maximized.
void SaveWindowPlacement(QWidget *p_poWindow);
// The main window's rectangle when nothing was saved (the first start): centred
// in p_roAvailable (a screen's area free of panels), four fifths of it in each
// direction, so that a page and its pictures show without scrolling; at least
// 800 x 600 (unless the screen is smaller) and at most 1600 x 1000, where more
// room would only spread the controls apart.
QRect FirstStartRect(const QRect &p_roAvailable);
// Applies the saved rectangle (when all four coordinates were saved, else the
// first start's rectangle on the primary screen) and shows
// the window, maximized when the flag is set.
void RestoreWindowPlacement(QWidget *p_poWindow);

/*
 * Records and restores the main window's rectangle and maximized state through the program
 * settings. The screens Qt reports supply the monitor rectangles, and a default size is chosen
 * when nothing was saved.
 */
#include "app/WindowPlacement.h"

#include "app/ProgramSettingsWizard.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect FirstStartRect(const QRect &p_roAvailable) {
  auto span = [](int p_iAvailable, int p_iLeast, int p_iMost) {
    // For example, 1920 x 1080 free gives 1536 x 864, and a 700-wide screen gives 700 because 560
    // is raised to 800 and then capped by the screen.
    return std::min(p_iAvailable, std::clamp(p_iAvailable * 4 / 5, p_iLeast, p_iMost));
  };
  const QSize size(span(p_roAvailable.width(), 800, 1600), span(p_roAvailable.height(), 600, 1000));
  QRect rect(QPoint(0, 0), size);
  rect.moveCenter(p_roAvailable.center());
  return rect;
}

std::vector<KTX_ScreenRect> GetMonitorRects() {
  std::vector<KTX_ScreenRect> monitors;
  for (const QScreen *screen : QGuiApplication::screens()) {
    const QRect r = screen->geometry();
    // Right and bottom are left plus width and top plus height, one past the last pixel.
    monitors.push_back(KTX_ScreenRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
  }
  return monitors;
}

void SaveWindowPlacement(QWidget *p_poWindow) {
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  const bool maximized = p_poWindow->isMaximized();
  // A maximized or full-screen window stores its normal geometry, so restoring it does not fill
  // the screen when unmaximized.
  const QRect r = (maximized || p_poWindow->isFullScreen()) ? p_poWindow->normalGeometry() : p_poWindow->geometry();
  settings->c_oSavedRect = KTX_ScreenRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  settings->c_bSavedMaximized = maximized;
}

void RestoreWindowPlacement(QWidget *p_poWindow) {
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  // The window is hidden first, so the show call below applies the geometry together with the
  // saved state.
  p_poWindow->hide();
  if (settings->HasSavedRect()) {
    const KTX_ScreenRect &r = settings->c_oSavedRect;
    p_poWindow->setGeometry(r.i32Left, r.i32Top, r.i32Right - r.i32Left, r.i32Bottom - r.i32Top);
  } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    p_poWindow->setGeometry(FirstStartRect(screen->availableGeometry()));
  }
  if (settings->c_bSavedMaximized) {
    p_poWindow->showMaximized();
  } else {
    p_poWindow->showNormal();
  }
}

#include "app/WindowPlacement.h"

#include "app/ProgramSettingsWizard.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

std::vector<KTX_ScreenRect> GetMonitorRects() {
  std::vector<KTX_ScreenRect> monitors;
  for (const QScreen *screen : QGuiApplication::screens()) {
    const QRect r = screen->geometry();
    monitors.push_back(KTX_ScreenRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
  }
  return monitors;
}

void SaveWindowPlacement(QWidget *p_poWindow) {
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  const bool maximized = p_poWindow->isMaximized();
  const QRect r = (maximized || p_poWindow->isFullScreen()) ? p_poWindow->normalGeometry() : p_poWindow->geometry();
  settings->c_oSavedRect = KTX_ScreenRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  settings->c_bSavedMaximized = maximized;
}

void RestoreWindowPlacement(QWidget *p_poWindow) {
  KTX_ProgramSettingsWizard *settings = GetProgramSettings();
  p_poWindow->hide();
  if (settings->HasSavedRect()) {
    const KTX_ScreenRect &r = settings->c_oSavedRect;
    p_poWindow->setGeometry(r.i32Left, r.i32Top, r.i32Right - r.i32Left, r.i32Bottom - r.i32Top);
  }
  if (settings->c_bSavedMaximized) {
    p_poWindow->showMaximized();
  } else {
    p_poWindow->showNormal();
  }
}

// tarnvel-wizard: the desktop program.

#include "app/WizardApp.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tarnvel Wizard");
  QApplication::setOrganizationName("Tarnvel");
  QApplication::setWindowIcon(QIcon(":/tarnvel/tarnvel-wizard.png"));
  CWizardApp wizard;
  // ExitInstance runs on the failure path as well as after the event loop, so shutdown always
  // happens; a failed start-up exits with 1.
  if (!wizard.InitInstance()) {
    wizard.ExitInstance();
    return 1;
  }
  const int rc = application.exec();
  wizard.ExitInstance();
  return rc;
}

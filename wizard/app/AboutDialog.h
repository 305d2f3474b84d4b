#pragma once
// The About box: the application icon, the version line and OK.

#include <QDialog>

class CAboutDlg : public QDialog {
public:
  static constexpr const char *c_szTitle = "About Wizard";
  static constexpr const char *c_szVersion = "Wizard Version 1.0";

  explicit CAboutDlg(QWidget *p_poParent);
};

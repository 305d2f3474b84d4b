#pragma once
// The modal questions pages ask: message boxes and the file dialogs. Each is a
// real dialog run in its own event loop; the file dialogs are the toolkit's own
// (never the desktop's native one), so that filters, default extensions and the
// overwrite question behave the same everywhere.

#include <QMessageBox>
#include <QString>

class QWidget;

class CPageDialogs {
public:
  // A message box titled with the program's name; returns the button pressed.
  static QMessageBox::StandardButton Message(QWidget *p_poParent, const QString &p_strText, QMessageBox::Icon p_eIcon,
                                             QMessageBox::StandardButtons p_eButtons = QMessageBox::Ok,
                                             QMessageBox::StandardButton p_eDefault = QMessageBox::NoButton);
  // The Yes / No question with No as the default; true for Yes.
  static bool AskYesNo(QWidget *p_poParent, const QString &p_strText, QMessageBox::Icon p_eIcon);

  // An open-file dialog; p_strFilter in the "Name|patterns|Name|patterns||" form.
  // The chosen path, empty when cancelled.
  static QString AskOpenFile(QWidget *p_poParent, const QString &p_strFilter, const QString &p_strDefaultSuffix,
                             const QString &p_strDefaultName = QString());
  // A save-file dialog that asks before overwriting.
  static QString AskSaveFile(QWidget *p_poParent, const QString &p_strFilter, const QString &p_strDefaultSuffix,
                             const QString &p_strDefaultName = QString());

  // The filter list of the file dialogs from the "Name|patterns|...||" form.
  static QStringList ParseFilter(const QString &p_strFilter);
};

/*
 * Wraps the modal dialogs pages use: a message box titled with the program's name, and Qt file
 * dialogs whose name filters are converted from a pipe-separated name/pattern string. Both file
 * requests go through one helper that differs only in accept mode and file mode.
 */
#include "host/PageDialogs.h"

#include "app/RuntimeDriver.h"

#include <QFileDialog>

QMessageBox::StandardButton CPageDialogs::Message(QWidget *p_poParent, const QString &p_strText,
                                                  QMessageBox::Icon p_eIcon, QMessageBox::StandardButtons p_eButtons,
                                                  QMessageBox::StandardButton p_eDefault) {
  QMessageBox oBox(p_eIcon, KTX_RuntimeDriver::c_szApplicationTitle, p_strText, p_eButtons, p_poParent);
  // NoButton sets no default and leaves the box's own choice.
  if (p_eDefault != QMessageBox::NoButton) {
    oBox.setDefaultButton(p_eDefault);
  }
  return static_cast<QMessageBox::StandardButton>(oBox.exec());
}

bool CPageDialogs::AskYesNo(QWidget *p_poParent, const QString &p_strText, QMessageBox::Icon p_eIcon) {
  // No is the default, so pressing Enter alone answers No.
  return Message(p_poParent, p_strText, p_eIcon, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

QStringList CPageDialogs::ParseFilter(const QString &p_strFilter) {
  // "Images (*.bmp;*.jpg)|*.bmp;*.jpg|All Files (*.*)|*.*||": name and patterns alternate.
  const QStringList parts = p_strFilter.split('|');
  QStringList filters;
  // Parts are read as pairs. A trailing name without patterns is dropped, and an empty name ends
  // the list. Example: "Text|*.txt;*.log||" splits into "Text", "*.txt;*.log", "", "". The first
  // pair gives "Text (*.txt *.log)", and the empty third part stops the loop.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) {
      break;
    }
    QString patterns = parts[i + 1];
    // Qt separates patterns with spaces, not semicolons.
    patterns.replace(';', ' ');
    // The toolkit reads the patterns from the last parentheses of an entry.
    filters.append(parts[i] + " (" + patterns + ")");
  }
  return filters;
}

namespace {

QString RunFileDialog(QWidget *p_poParent, QFileDialog::AcceptMode p_eMode, const QString &p_strFilter,
                      const QString &p_strDefaultSuffix, const QString &p_strDefaultName) {
  QFileDialog oDialog(p_poParent);
  oDialog.setOption(QFileDialog::DontUseNativeDialog, true);
  oDialog.setAcceptMode(p_eMode);
  // Open accepts only an existing file; save accepts any name, including a new one.
  oDialog.setFileMode(p_eMode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  oDialog.setNameFilters(CPageDialogs::ParseFilter(p_strFilter));
  QString strSuffix = p_strDefaultSuffix;
  // A leading dot is stripped, so ".csv" becomes "csv", the form setDefaultSuffix takes. Qt
  // appends it when the user types a name without an extension.
  if (strSuffix.startsWith('.')) {
    strSuffix.remove(0, 1);
  }
  oDialog.setDefaultSuffix(strSuffix);
  if (!p_strDefaultName.isEmpty()) {
    oDialog.selectFile(p_strDefaultName);
  }
  // Cancel, or an accept with nothing selected, yields an empty string; otherwise only the first
  // selected path is returned.
  if (oDialog.exec() != QDialog::Accepted || oDialog.selectedFiles().isEmpty()) {
    return QString();
  }
  return oDialog.selectedFiles().front();
}

} // namespace

QString CPageDialogs::AskOpenFile(QWidget *p_poParent, const QString &p_strFilter, const QString &p_strDefaultSuffix,
                                  const QString &p_strDefaultName) {
  return RunFileDialog(p_poParent, QFileDialog::AcceptOpen, p_strFilter, p_strDefaultSuffix, p_strDefaultName);
}

QString CPageDialogs::AskSaveFile(QWidget *p_poParent, const QString &p_strFilter, const QString &p_strDefaultSuffix,
                                  const QString &p_strDefaultName) {
  return RunFileDialog(p_poParent, QFileDialog::AcceptSave, p_strFilter, p_strDefaultSuffix, p_strDefaultName);
}

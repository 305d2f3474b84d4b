/*
 * Builds a modal dialog with the application icon beside the version text and an OK button below;
 * OK accepts it.
 */
#include "app/AboutDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget *p_poParent) : QDialog(p_poParent) {
  setWindowTitle(c_szTitle);
  setModal(true);
  auto *icon = new QLabel(this);
  icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  auto *text = new QLabel(c_szVersion, this);
  text->setObjectName("Version");
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto *row = new QHBoxLayout;
  row->addWidget(icon);
  // A stretch of 1 gives the text any extra width, so the icon keeps its size.
  row->addWidget(text, 1);
  auto *column = new QVBoxLayout(this);
  column->addLayout(row);
  column->addWidget(buttons);
}

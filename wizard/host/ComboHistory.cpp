/*
 * Keeps an editable combo box's list as a most-recent-first history of the texts entered.
 */
#include "host/ComboHistory.h"

#include <QComboBox>

void KTX_ComboHistory::PutOnTop(QComboBox *p_poCombo, const QString &p_strText) {
  int match = -1;
  for (int i = 0; i < p_poCombo->count(); ++i) {
    if (p_poCombo->itemText(i).startsWith(p_strText, Qt::CaseInsensitive)) {
      match = i;
      break;
    }
  }
  if (match == 0) {
    p_poCombo->setCurrentIndex(0);
  } else if (match > 0) {
    p_poCombo->removeItem(match);
  }
  if (match >= 0) {
    for (int i = 1; i < p_poCombo->count(); ++i) {
      if (p_poCombo->itemText(i).startsWith(p_strText, Qt::CaseInsensitive)) {
        p_poCombo->removeItem(i);
        break;
      }
    }
  }
  if (match == 0) {
    return;
  }
  if (!p_strText.isEmpty()) {
    p_poCombo->insertItem(0, p_strText);
    p_poCombo->setCurrentIndex(0);
  }
  p_poCombo->setEditText(p_strText);
}

#pragma once
// The history kept in an editable combo box's list (the addresses searched on
// Select Device, the files installed from on Install): the latest entry on top.

#include <QString>

class QComboBox;

class KTX_ComboHistory {
public:
  // Puts p_strText at the top of p_poCombo's list and selects it; an entry it
  // starts (case-insensitively) moves up instead of being added again.
  static void PutOnTop(QComboBox *p_poCombo, const QString &p_strText);
};

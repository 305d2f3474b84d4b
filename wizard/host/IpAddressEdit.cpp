/*
 * A four-field IPv4 editor: each field is a line edit restricted to blank or 0 to 255, with dot
 * labels between fields. Focus moves on from two places, the textEdited handler after a third
 * digit and the event filter on a period or space. c_iAdvancedTo links the two, so the separator
 * typed right after an automatic advance is swallowed instead of skipping another field.
 */
#include "host/IpAddressEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

CIpAddressEdit::CIpAddressEdit(QWidget *p_poParent) : QWidget(p_poParent), c_apoFields{}, c_iAdvancedTo(-1) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // One validator, parented to this widget, serves all four fields; it allows no leading zeros, so
  // "012" or "256" cannot be typed.
  auto *validator = new QRegularExpressionValidator(
      QRegularExpression("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?$"), this);
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      auto *dot = new QLabel(".", this);
      dot->setAlignment(Qt::AlignCenter);
      layout->addWidget(dot);
    }
    auto *edit = new QLineEdit(this);
    edit->setValidator(validator);
    edit->setMaxLength(3);
    edit->setAlignment(Qt::AlignCenter);
    edit->installEventFilter(this);
    // textChanged also fires for setter changes, so the callback sees SetAddress and SetText as
    // well as typing.
    connect(edit, &QLineEdit::textChanged, this, [this] {
      if (c_oOnChanged) {
        c_oOnChanged();
      }
    });
    // textEdited fires only for typing: any edit clears the marker, and a full field among 0 to 2
    // moves focus on and records the field it moved to.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &p_strText) {
      c_iAdvancedTo = -1;
      if (p_strText.size() == 3 && field < 3) {
        SetFieldFocus(field + 1);
        c_iAdvancedTo = field + 1;
      }
    });
    layout->addWidget(edit, 1);
    c_apoFields[field] = edit;
  }
  setFocusProxy(c_apoFields[0]);
}

bool CIpAddressEdit::eventFilter(QObject *p_poObject, QEvent *p_poEvent) {
  if (p_poEvent->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(p_poEvent);
    // Only fields 0 to 2 handle period and space; in field 3 the key passes on to the line edit.
    for (int field = 0; field < 3; ++field) {
      if (p_poObject == c_apoFields[field] && (key->key() == Qt::Key_Period || key->key() == Qt::Key_Space)) {
        // A dot right after a third digit moved on already is the same separator.
        if (c_iAdvancedTo != field) {
          SetFieldFocus(field + 1);
        }
        c_iAdvancedTo = -1;
        // Returning true consumes the key, so the dot never reaches the field's text.
        return true;
      }
    }
  }
  return QWidget::eventFilter(p_poObject, p_poEvent);
}

uint32_t CIpAddressEdit::GetAddress() const {
  uint32_t address = 0;
  for (QLineEdit *field : c_apoFields) {
    address = (address << 8) | (field->text().toUInt() & 0xFFu);
  }
  return address;
}

void CIpAddressEdit::SetAddress(uint32_t p_u32Address) {
  for (int field = 0; field < 4; ++field) {
    // Field n takes the byte at bit 24 - 8n, the inverse of GetAddress.
    c_apoFields[field]->setText(QString::number((p_u32Address >> (24 - 8 * field)) & 0xFFu));
  }
}

QString CIpAddressEdit::GetText() const {
  return FormatDotted(GetAddress());
}

void CIpAddressEdit::SetText(const QString &p_strText) {
  SetAddress(ParseDotted(p_strText));
}

void CIpAddressEdit::SetFieldFocus(int p_iField) {
  // Field numbers outside 0 to 3 are clamped to the nearest end.
  QLineEdit *field = c_apoFields[p_iField < 0 ? 0 : p_iField > 3 ? 3 : p_iField];
  field->setFocus();
  field->selectAll();
}

uint32_t CIpAddressEdit::ParseDotted(const QString &p_strText) {
  const QByteArray text = p_strText.toLatin1();
  const char *cursor = text.constData();
  uint32_t address = 0;
  for (int field = 0; field < 4; ++field) {
    uint32_t value = 0;
    while (*cursor >= '0' && *cursor <= '9') {
      value = value * 10 + static_cast<uint32_t>(*cursor - '0');
      value &= 0xFFFFFFu; // only the low eight bits count; keep the sum from overflowing
      ++cursor;
    }
    // Text after the digits is skipped up to the next dot; with no dot left the cursor stays on
    // the terminator, so later fields read 0. Example: "10.1" gives 10.1.0.0.
    while (*cursor != '\0' && *cursor != '.') {
      ++cursor;
    }
    if (*cursor == '.') {
      ++cursor;
    }
    // Example: a field "300" contributes 300 & 0xFF = 44.
    address = (address << 8) | (value & 0xFFu);
  }
  return address;
}

QString CIpAddressEdit::FormatDotted(uint32_t p_u32Address) {
  return QString("%1.%2.%3.%4")
      .arg(p_u32Address >> 24)
      .arg((p_u32Address >> 16) & 0xFFu)
      .arg((p_u32Address >> 8) & 0xFFu)
      .arg(p_u32Address & 0xFFu);
}

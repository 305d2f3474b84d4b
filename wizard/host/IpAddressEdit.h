#pragma once
// An IPv4 address field: four decimal fields of 0 to 255 separated by dots.
// Typing a third digit or a dot moves on to the next field. The address is
// read and written packed into 32 bits with the first number in the most
// significant byte; a blank field counts as 0.

#include <QWidget>

#include <functional>

class QLineEdit;

class CIpAddressEdit : public QWidget {
public:
  explicit CIpAddressEdit(QWidget *p_poParent = nullptr);

  uint32_t GetAddress() const;
  void SetAddress(uint32_t p_u32Address);
  // "a.b.c.d" with blank fields as 0.
  QString GetText() const;
  // Dotted text as the page parser reads it (ParseDotted).
  void SetText(const QString &p_strText);
  // Puts the keyboard focus into field 0..3.
  void SetFieldFocus(int p_iField);
  QLineEdit *GetField(int p_iField) const { return c_apoFields[p_iField]; }
  // Called after every change of the contents, by the user or by a setter.
  void SetOnChanged(std::function<void()> p_oOnChanged) { c_oOnChanged = std::move(p_oOnChanged); }

  // Four decimal numbers separated by "."; each is read up to its first
  // non-digit, a missing one is 0 and only its low eight bits count.
  static uint32_t ParseDotted(const QString &p_strText);
  static QString FormatDotted(uint32_t p_u32Address);

protected:
  bool eventFilter(QObject *p_poObject, QEvent *p_poEvent) override;

private:
  QLineEdit *c_apoFields[4];
  std::function<void()> c_oOnChanged;
  // The field the third digit of the one before moved the focus to; -1 after any other key.
  int c_iAdvancedTo;
};

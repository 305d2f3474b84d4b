#pragma once
// A text that acts as a hyperlink: underlined, dark blue, a hand cursor, a tab
// stop; a click, Enter or Space activates it. Enter and Space stay with the
// link instead of reaching the page's default button.

#include <QLabel>

#include <functional>

class KTX_LinkStatic : public QLabel {
public:
  explicit KTX_LinkStatic(const QString &p_strText, QWidget *p_poParent = nullptr);

  void SetOnActivated(std::function<void()> p_oOnActivated) { c_oOnActivated = std::move(p_oOnActivated); }

protected:
  void mouseReleaseEvent(QMouseEvent *p_poEvent) override;
  void keyPressEvent(QKeyEvent *p_poEvent) override;
  bool event(QEvent *p_poEvent) override;

private:
  std::function<void()> c_oOnActivated;
};

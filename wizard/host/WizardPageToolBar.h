#pragma once
// A toolbar inside a page: while it is shown, its buttons take their enabled
// and checked states from the page, which decides them for its own commands.

#include <QToolBar>

#include <functional>

class KTX_WizardPage;
class QTimer;

class KTX_WizardPageToolBar : public QToolBar {
public:
  // Decides one command's states: p_rbEnabled and p_rbChecked come in as the action has them.
  using UpdateHandler = std::function<void(int p_iCommandId, bool &p_rbEnabled, bool &p_rbChecked)>;

  KTX_WizardPageToolBar(QWidget *p_poPage, UpdateHandler p_oHandler);

  // A button for command p_iCommandId; the tooltip is the text after the first
  // "\n" of p_strText, the status text the part before it.
  QAction *AddCommand(int p_iCommandId, const QString &p_strText, const QIcon &p_roIcon = QIcon());
  // Takes every button's state from the page now (also done on each idle turn while visible).
  void UpdateButtons();

protected:
  void showEvent(QShowEvent *p_poEvent) override;
  void hideEvent(QHideEvent *p_poEvent) override;

private:
  UpdateHandler c_oHandler;
  QTimer *c_poIdle;
};

#pragma once
// The main window: the wizard's view in the middle, a status bar with its
// message pane and the CAP, NUM and SCRL indicators, no menu. It saves its
// placement into the program settings when it goes away.

#include <QMainWindow>

class CWizardView;
class QLabel;

class CMainFrame : public QMainWindow {
public:
  static constexpr int c_iStatusBarId = 59393;
  static constexpr const char *c_szReady = "Ready";

  CMainFrame();
  ~CMainFrame() override;

  void SetView(CWizardView *p_poView);
  CWizardView *GetView() const { return c_poView; }
  // Shows p_strText in the message pane ("Ready" when empty).
  void SetMessageText(const QString &p_strText);

protected:
  void closeEvent(QCloseEvent *p_poEvent) override;

private:
  CWizardView *c_poView;
  bool c_bPlacementSaved;
};

#pragma once
// The main window: the wizard's view in the middle, a status bar with its
// message pane and the CAP, NUM and SCRL indicators, no menu. It saves its
// placement into the program settings when it goes away. Closing it asks
// first while an operation runs (stopping it, and closing once it ended) or a
// configuration is modified (saving it, discarding it, or staying).

#include <QMainWindow>

class CWizardView;
class QLabel;

class CMainFrame : public QMainWindow {
public:
  static constexpr int c_iStatusBarId = 59393;
  static constexpr const char *c_szReady = "Ready";
  static constexpr const char *c_szStopFirst =
      "An operation is still running on a sensor.  Do you want to stop it and exit?";
  static constexpr const char *c_szStopping = "Stopping the running operations...";
  static constexpr const char *c_szSaveFirst =
      "The configuration of %s has been modified.  Do you want to save it before exiting?";

  CMainFrame();
  ~CMainFrame() override;

  void SetView(CWizardView *p_poView);
  CWizardView *GetView() const { return c_poView; }
  // Shows p_strText in the message pane ("Ready" when empty).
  void SetMessageText(const QString &p_strText);

protected:
  void closeEvent(QCloseEvent *p_poEvent) override;

private:
  // Whether the window may close now; asks the user what the state calls for.
  bool MayClose();
  // While the operations stop for closing: closes once none runs any more.
  void OnRunningChanged();

  CWizardView *c_poView;
  bool c_bPlacementSaved;
  // The user chose to stop the operations and exit.
  bool c_bStopping = false;
};

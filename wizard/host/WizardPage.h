#pragma once
// The base of every wizard page: a child widget of the page host that follows
// the model as a view, decides whether it may be entered and left, binds its
// controls to layout expressions, and receives the notifications of the device
// operations it started through its own state machine.

#include "Constraint.h"
#include "host/WindowPosterQt.h"
#include "model/WizardModelListener.h"

#include <QPointer>
#include <functional>
#include <QSize>
#include <QWidget>

class QPushButton;
class KTX_Sensor;
class KTX_StateMachine;
class KTX_StateMachineGUI;

class KTX_WizardPage : public QWidget, public KTX_WizardModelView {
public:
  // p_i32TemplateId names the page's dialog; p_oDesignSize is the client size
  // the page is laid out for (its controls never shrink below their place in it).
  KTX_WizardPage(int32_t p_i32TemplateId, QSize p_oDesignSize);
  ~KTX_WizardPage() override;

  // Layout bindings; the layout wrapper CGeometryWnd<Page> records them.
  virtual bool BindControl(int32_t p_i32ControlId, const Geometry::CConstraint &p_roConstraint, QWidget *p_poControl);
  virtual void UnbindControl(int32_t p_i32ControlId);
  // Binds a control to a constant layout expression; a malformed one is logged and leaves the control unbound.
  bool BindExpression(int32_t p_i32ControlId, const char *p_szExpression, QWidget *p_poControl);
  // Creates the page's controls at its design size (hidden, without parent).
  virtual bool CreatePage();
  virtual bool CanEnter();
  // Remembers the focused control and hides the page; false refuses to leave.
  virtual bool Leave();
  // Shows the page and puts the focus back where it was.
  virtual void Activate();

  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;
  void Refresh() override;

  int32_t GetTemplateId() const { return c_i32TemplateId; }
  // The page's name as the navigation shows it ("Select Device").
  QString GetPageName() const { return windowTitle(); }
  // The state machine that parents the page's device operations, created on first use.
  KTX_StateMachineGUI *GetStateMachine();
  KTX_Sensor *GetSelectedSensor() const;

  // Whether an operation the page started has not ended yet: it still runs, or
  // its last notification has not been handled.
  bool IsRunning() const;
  // Stops every operation of the page; each one's end still reaches the page
  // as a notification (an install first brings its sensor back).
  void StopOperations();
  // The page's "Stop" button; none on a page without long operations.
  QPushButton *GetStopButton() const { return c_poStop; }
  // Called whenever the page's operations may have started or ended (none: nobody).
  void SetRunningObserver(std::function<void()> p_oObserver) { c_oRunningObserver = std::move(p_oObserver); }

  // p_szFormat with its "%s" replaced by the text of return code p_i32Code.
  static QString WithCode(const char *p_szFormat, int32_t p_i32Code);
  // A dialog size given in dialog units, in pixels of the application font.
  static QSize DialogUnitsToPixels(int p_iWidth, int p_iHeight);

protected:
  // Creates and binds the page's controls; called once by CreatePage.
  virtual void OnInitDialog();
  // A child operation of the page's state machine reported p_i32State.
  virtual void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result);

  // Makes the page's "Stop" button right of p_poStarter, as high as it and
  // moved by the layout with p_szExpression (none: it stays where it is made).
  QPushButton *CreateStopButton(QPushButton *p_poStarter, int32_t p_i32ControlId, const char *p_szExpression);
  // An operation may have started or ended: the page's starters and its "Stop"
  // button follow IsRunning(). Called after every handled notification; a page
  // calls it after starting an operation.
  virtual void UpdateRunning();

  // For pages that edit the selected sensor's configuration: what a model
  // change asks of them while they are shown. Their edits go with the sensor
  // selected until now before another is selected (Store), and they show the
  // configuration again when the selection or the selected sensor's
  // configuration has changed (Reload).
  enum class ESensorEdits { Nothing, Store, Reload };
  ESensorEdits SensorEditsOnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject);

  bool event(QEvent *p_poEvent) override;
  void keyPressEvent(QKeyEvent *p_poEvent) override;

  // Whether the page follows the selected sensor (the Select Device page can always be entered).
  bool c_bEnterable;
  bool c_bFollowsSensor;

private:
  int32_t c_i32TemplateId;
  QSize c_oDesignSize;
  QPointer<QWidget> c_poLastFocus;
  CWindowPosterQt c_oPoster;
  KTX_StateMachineGUI *c_poStateMachine;
  QPushButton *c_poStop;
  bool c_bCreated;
  std::function<void()> c_oRunningObserver;
  // The page is being destroyed: notifications are only handed back.
  bool c_bDestroying = false;
};

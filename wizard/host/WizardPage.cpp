/*
 * Implements the page base. CreatePage runs OnInitDialog once at the design size; Leave and
 * Activate hide and show the page and carry the focus between visits. Sensor selection changes
 * decide whether the page can be entered. The page's device operations share one state machine,
 * created on demand, whose notifications arrive as posted events through the page's poster.
 * event() passes each one to OnStateMachineNotification, removes it from the pending set and
 * refreshes the running state. The destructor aborts the machine and hands it to the operation
 * keeper, or calls Delete on it when no keeper is set.
 */
#include "host/WizardPage.h"

#include "host/OperationKeeper.h"
#include "model/WizardModel.h"
#include "operations/StateMachineGUI.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>


namespace {

const char *const c_szStop = "Sto&p";

} // namespace

KTX_WizardPage::KTX_WizardPage(int32_t p_i32TemplateId, QSize p_oDesignSize)
    : c_bEnterable(false), c_bFollowsSensor(true), c_i32TemplateId(p_i32TemplateId), c_oDesignSize(p_oDesignSize),
      c_oPoster(this), c_poStateMachine(nullptr), c_poStop(nullptr), c_bCreated(false) {
  // Closing never deletes the page, and it starts hidden; it appears only through Activate.
  setAttribute(Qt::WA_DeleteOnClose, false);
  hide();
}

KTX_WizardPage::~KTX_WizardPage() {
  // Set first, so that the notifications flushed below only release their pending entries and call
  // neither OnStateMachineNotification nor UpdateRunning.
  c_bDestroying = true;
  if (c_poStateMachine != nullptr) {
    // Operations end on the reactor threads. Stopped here, they report their
    // end to the keeper from now on; the ones that already did are handed back.
    c_poStateMachine->Abort();
    KTX_OperationKeeper *keeper = KTX_OperationKeeper::GetInstance();
    if (keeper != nullptr) {
      keeper->Adopt(c_poStateMachine);
    } else {
      // With no keeper, the machine is cut off from this page's poster.
      c_poStateMachine->SetWindow(nullptr);
    }
    // After Detach no new notification can be posted to the page. sendPostedEvents then delivers
    // only those already queued, and event() removes each from the machine's pending set.
    c_oPoster.Detach();
    QCoreApplication::sendPostedEvents(this, CStateMachineEvent::GetType());
    if (keeper != nullptr) {
      // Machines with nothing left to run or handle are given up at once; the rest stay with the
      // keeper.
      keeper->ReleaseEnded();
    } else {
      // The operations still running hold the machine until they end.
      c_poStateMachine->Delete();
    }
    c_poStateMachine = nullptr;
  }
  // Also covers pages that never created a machine; Detach only clears the target, so repeating it
  // is harmless.
  c_oPoster.Detach();
}

bool KTX_WizardPage::BindControl(int32_t, const Geometry::CConstraint &, QWidget *) { return true; }

void KTX_WizardPage::UnbindControl(int32_t) {}

bool KTX_WizardPage::BindExpression(int32_t p_i32ControlId, const char *p_szExpression, QWidget *p_poControl) {
  Geometry::CConstraint constraint;
  std::string error;
  // Parse returns 0 on failure and fills error.
  if (constraint.Parse(p_szExpression, &error) == 0) {
    KTX_LOG(KTX_ERROR, "Control %d of page %s: %s", static_cast<int>(p_i32ControlId),
            windowTitle().toUtf8().constData(), error.c_str());
    return false;
  }
  return BindControl(p_i32ControlId, constraint, p_poControl);
}

bool KTX_WizardPage::CreatePage() {
  // Repeated calls do nothing, so OnInitDialog runs at most once per page.
  if (c_bCreated) {
    return true;
  }
  c_bCreated = true;
  resize(c_oDesignSize);
  OnInitDialog();
  return true;
}

void KTX_WizardPage::OnInitDialog() {}

bool KTX_WizardPage::CanEnter() { return c_bEnterable; }

bool KTX_WizardPage::Leave() {
  QWidget *focus = QApplication::focusWidget();
  // Only a direct child of the page is remembered; focus on a control nested deeper is not.
  if (focus != nullptr && focus->parentWidget() == this) {
    c_poLastFocus = focus;
  }
  hide();
  return true;
}

void KTX_WizardPage::Activate() {
  show();
  QWidget *focus = QApplication::focusWidget();
  // Focus is moved only when no visible widget holds it; otherwise the current focus stays.
  if (focus == nullptr || !focus->isVisible()) {
    // The QPointer clears itself when the remembered control is deleted, so the code then falls
    // through to the focus chain walk.
    if (c_poLastFocus != nullptr) {
      c_poLastFocus->setFocus(Qt::OtherFocusReason);
    } else {
      // Walks the focus chain to the first descendant that accepts Tab focus. Coming back to the
      // page, or reaching the end of the chain, means there is none, and the focus is left alone.
      QWidget *first = nextInFocusChain();
      while (first != nullptr && first != this && !(isAncestorOf(first) && first->focusPolicy() & Qt::TabFocus)) {
        first = first->nextInFocusChain();
      }
      if (first != nullptr && first != this) {
        first->setFocus(Qt::TabFocusReason);
      }
    }
  }
}

void KTX_WizardPage::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t) {
  // Only pages that follow the sensor change here: they can be entered exactly while a sensor is
  // selected. Pages that clear c_bFollowsSensor keep c_bEnterable as they set it.
  if (c_bFollowsSensor && p_i32Type == KTX_MODEL_CHANGED && p_i32Kind == KTX_MODEL_KIND_SENSOR) {
    c_bEnterable = p_poObject != nullptr;
  }
}

void KTX_WizardPage::Refresh() { update(); }

KTX_StateMachineGUI *KTX_WizardPage::GetStateMachine() {
  if (c_poStateMachine == nullptr) {
    // The machine gets the page's poster, so its notifications come back to this page's event().
    c_poStateMachine = new KTX_StateMachineGUI(&c_oPoster);
  }
  return c_poStateMachine;
}

KTX_Sensor *KTX_WizardPage::GetSelectedSensor() const {
  return GetModel() != nullptr ? GetModel()->GetSelectedSensor() : nullptr;
}

bool KTX_WizardPage::IsRunning() const {
  // The pending count keeps the page running until its last notification has been handled, not
  // only until the operation itself ends.
  return c_poStateMachine != nullptr &&
         (c_poStateMachine->GetChildCount() > 0 || c_poStateMachine->GetPendingCount() > 0);
}

void KTX_WizardPage::StopOperations() {
  if (c_poStateMachine != nullptr) {
    c_poStateMachine->Abort();
  }
  // Each end still arrives later as a notification, and handling it calls UpdateRunning again.
  UpdateRunning();
}

QPushButton *KTX_WizardPage::CreateStopButton(QPushButton *p_poStarter, int32_t p_i32ControlId,
                                              const char *p_szExpression) {
  const QFontMetrics metrics(font());
  const int gap = metrics.averageCharWidth();
  c_poStop = new QPushButton(c_szStop, this);
  const QRect starter = p_poStarter->geometry();
  // The button sits one average character width right of the starter, with the starter's top and
  // height; its width is the label plus eight character widths. Example: with 7 px per character
  // and a starter spanning x 10 to 89, it starts at x 97.
  c_poStop->setGeometry(starter.right() + 1 + gap, starter.top(),
                        metrics.horizontalAdvance(c_szStop) + 8 * gap, starter.height());
  if (p_szExpression != nullptr) {
    BindExpression(p_i32ControlId, p_szExpression, c_poStop);
  }
  // Disabled until an operation runs; UpdateRunning enables it.
  c_poStop->setEnabled(false);
  connect(c_poStop, &QPushButton::clicked, this, [this] { StopOperations(); });
  return c_poStop;
}

void KTX_WizardPage::UpdateRunning() {
  if (c_poStop != nullptr) {
    c_poStop->setEnabled(IsRunning());
  }
  if (c_oRunningObserver) {
    c_oRunningObserver();
  }
}

QString KTX_WizardPage::WithCode(const char *p_szFormat, int32_t p_i32Code) {
  // Only one argument is passed, so p_szFormat should hold a single "%s" and no other conversion.
  return QString::asprintf(p_szFormat, GetReturnCodeText(p_i32Code));
}

QSize KTX_WizardPage::DialogUnitsToPixels(int p_iWidth, int p_iHeight) {
  const QFontMetrics metrics(QApplication::font());
  // A horizontal dialog unit is a quarter of the average character width, and a vertical one an
  // eighth of the font height. Example: at 6 by 16 px, 200 by 100 units become 300 by 200 pixels.
  return QSize(p_iWidth * metrics.averageCharWidth() / 4, p_iHeight * metrics.height() / 8);
}

void KTX_WizardPage::OnStateMachineNotification(KTX_StateMachine *, int32_t, int32_t) {}

bool KTX_WizardPage::event(QEvent *p_poEvent) {
  if (p_poEvent->type() == CStateMachineEvent::GetType()) {
    auto *notification = static_cast<CStateMachineEvent *>(p_poEvent);
    if (!c_bDestroying) {
      OnStateMachineNotification(notification->GetChild(),
                                 KTX_StateMachineGUI::GetParamState(notification->GetParam()),
                                 KTX_StateMachineGUI::GetParamResult(notification->GetParam()));
    }
    // The entry is removed even during destruction; this is how the destructor's flush hands
    // already-posted notifications back to an adopted machine. The removal can make IsRunning
    // false, which is why UpdateRunning comes after it.
    if (c_poStateMachine != nullptr) {
      c_poStateMachine->RemovePendingObject(notification->GetChild());
    }
    if (!c_bDestroying) {
      UpdateRunning();
    }
    return true;
  }
  return QWidget::event(p_poEvent);
}

void KTX_WizardPage::keyPressEvent(QKeyEvent *p_poEvent) {
  // Enter and Escape are no OK and Cancel on a page; the host may give Enter to its default button.
  p_poEvent->ignore();
}

KTX_WizardPage::ESensorEdits KTX_WizardPage::SensorEditsOnModelChange(int32_t p_i32Type, int32_t p_i32Kind,
                                                                      void *p_poObject) {
  // Hidden pages and changes to anything other than the sensor ask for nothing.
  if (p_i32Kind != KTX_MODEL_KIND_SENSOR || !isVisible()) {
    return ESensorEdits::Nothing;
  }
  // CHANGING arrives before the new selection, so the edits are stored for the sensor still
  // selected.
  if (p_i32Type == KTX_MODEL_CHANGING) {
    return ESensorEdits::Store;
  }
  // A new selection always reloads. A content change reloads only when it concerns the selected
  // sensor, so changes to other sensors leave the edits alone.
  if (p_i32Type == KTX_MODEL_CHANGED ||
      (p_i32Type == KTX_MODEL_CONTENT_CHANGED && p_poObject != nullptr && p_poObject == GetSelectedSensor())) {
    return ESensorEdits::Reload;
  }
  return ESensorEdits::Nothing;
}

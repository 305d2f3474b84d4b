#pragma once
// Keeps the operations of pages that are gone until they end. A page that is
// destroyed while its operations run stops them and hands its state machine
// over; their last notifications come here instead of to the page, and each
// machine is given up once nothing of it runs and nothing of it waits to be
// handled. The program waits for them in its event loop, with a bound, before
// it stops the reactor they run on.

#include "host/WindowPosterQt.h"

#include <QObject>

#include <vector>

class KTX_StateMachineGUI;
class QEventLoop;

class KTX_OperationKeeper : public QObject {
public:
  KTX_OperationKeeper();
  ~KTX_OperationKeeper() override;
  KTX_OperationKeeper(const KTX_OperationKeeper &) = delete;
  KTX_OperationKeeper &operator=(const KTX_OperationKeeper &) = delete;

  // The keeper pages hand their operations to; none: a page's machine is left
  // to end on its own (it lives while its operations hold it).
  static KTX_OperationKeeper *GetInstance();
  static void SetInstance(KTX_OperationKeeper *p_poKeeper);

  // Takes over p_poMachine with the creator's reference. From here its
  // notifications come to this keeper; the caller then hands the ones already
  // posted to its own window back with RemovePendingObject.
  void Adopt(KTX_StateMachineGUI *p_poMachine);
  // How many machines still run something.
  int GetCount() const { return static_cast<int>(c_vpoMachines.size()); }
  // Turns the event loop until every machine ended or p_iTimeoutMs passed;
  // false: some still run.
  bool WaitForAll(int p_iTimeoutMs);

  // Gives up the machines that have ended.
  void ReleaseEnded();

protected:
  bool event(QEvent *p_poEvent) override;

private:

  CWindowPosterQt c_oPoster;
  std::vector<KTX_StateMachineGUI *> c_vpoMachines;
  // The loop WaitForAll turns, while it does.
  QEventLoop *c_poWaiting = nullptr;
};

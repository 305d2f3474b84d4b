#pragma once
// Discovery over a list of links, one after the other: a KTX_ComLearnChannel
// per link, each told about the devices found on the links before it so that
// those stay silent. The found devices are read by the page once the learner
// has finished (2833).
//
// Every link's channel is opened by Run on the caller's thread: moving on to
// the next link happens on a reactor thread, which must never wait for a
// transport to come up.
//
// Locking as in KTX_ComLearnChannel: the discovery's own lock guards its
// fields only; link learners are made, started and detached outside it.

#include "operations/ComBase.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>
#include <vector>

class KTX_ComLearnChannel;
class KTX_DeviceState;

enum KTX_ComLearnState : int32_t {
  KTX_CL_STATE_LEARNING = 2832,
  KTX_CL_STATE_FINISHED = 2833,
};

class KTX_ComLearn : public KTX_ComBase {
public:
  KTX_ComLearn();
  ~KTX_ComLearn() override;

  // Takes a reference to each.
  int32_t AddLink(KTX_Channel *p_poChannel, KTX_DeviceAddress *p_poAddress);
  // A device from the wizard's list; not present until it answers again when
  // it is reached through one of the links.
  int32_t AddKnownDevice(KTX_DeviceState *p_poDevice);

  int32_t Run() override;
  // Ends the discovery in 259 at once, with the link learner running.
  int32_t Abort() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

  KTX_Channel *GetCurrentChannel();
  // The learner of link p_i32Link once it has started, for progress and
  // diagnostics; no reference is given (the discovery keeps it while it lives).
  KTX_ComLearnChannel *GetLinkLearner(int32_t p_i32Link);
  int32_t GetDeviceCount();
  // No reference is given; the learner keeps the device while it lives.
  KTX_DeviceState *GetDevice(int32_t p_i32Index);
  bool IsNewDevice(int32_t p_i32Index);

private:
  int32_t FinishedState() const override { return KTX_CL_STATE_FINISHED; }
  struct Found {
    KTX_DeviceState *poDevice;
    bool bNew;
  };

  // Starts the learner of the current link; without the lock held.
  int32_t LearnNextLink();
  int32_t OpenChannels();

  std::vector<KTX_Channel *> c_vpoChannels;
  std::vector<KTX_DeviceAddress *> c_vpoAddresses;
  int32_t c_i32CurrentLink;
  std::vector<Found> c_voFound;
  KTX_ComLearnChannel *c_poLearner;
  // Every link learner started, released with the discovery (one may still be
  // inside its own notification call when it is detached).
  std::vector<KTX_ComLearnChannel *> c_vpoLearners;
};

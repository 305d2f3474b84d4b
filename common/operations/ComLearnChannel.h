#pragma once
// Discovery on one link. On Ethernet (and on each port of an RS-485 line) it
// sends the LEARN request three times, each time naming the devices that have
// already answered so that they stay silent; it then reads the basic state of
// every device that answered. The offline link yields the two simulated
// sensors. In legacy mode a HELLO is sent instead, again and again until a
// device answers.
//
// Finished children (requests and readers) are detached inside the handler
// but their last reference is kept until the operation itself goes: a child
// may still be inside its own notification call when it is detached.
//
// Locking. The learner's own fields are under a lock of its own that is held
// only for bookkeeping: children are made, started, submitted and detached
// outside it, so a child's lock is never taken after the learner's (the
// child's notification takes them the other way round). Only one child is in
// flight at a time; an abort marks the learner and takes that child away.

#include "link/DeviceAddress.h"
#include "operations/ComBase.h"
#include "runtime/OsalThreadMutex.h"

#include <cstdint>
#include <vector>

class KTX_DeviceState;
class KTX_DeviceStateReader;

enum KTX_ComLearnChannelState : int32_t {
  KTX_CLC_STATE_LEARNING = 2817,
  KTX_CLC_STATE_READING = 2818,
  KTX_CLC_STATE_FINISHED = 2819,
};

class KTX_ComLearnChannel : public KTX_ComBase {
public:
  static constexpr int32_t c_i32PassLimit = 3;
  static constexpr int32_t c_i32LearnTimeOutMs = 500;
  static constexpr int32_t c_i32LearnResponses = 16;
  static constexpr uint32_t c_u32LearnFirstParameter = 500;
  static constexpr uint32_t c_u32LearnSecondParameter = 10;
  static constexpr uint16_t c_u16BroadcastPort = 5150;
  // Flag bits of a learn reply: the device id follows, the MAC address follows.
  static constexpr uint32_t c_u32ReplyHasDeviceId = 2;
  static constexpr uint32_t c_u32ReplyHasMac = 8;
  static constexpr int32_t c_i32StateItemCount = 17;
  // The items read from every device that answered, in this order.
  static const uint16_t c_au16StateItems[c_i32StateItemCount];
  // Device ids of the two simulated sensors of the offline link.
  static const KTX_DeviceAddress::DeviceId c_aOfflineIds[2];

  KTX_ComLearnChannel(KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress);
  ~KTX_ComLearnChannel() override;

  int32_t AddDevice(KTX_DeviceState *p_poDevice, bool p_bNew, bool p_bAnswered);
  // A device known from earlier; when p_bOnThisLink and it is reached through
  // this channel, its present flag is cleared until it answers again.
  int32_t AddKnownDevice(KTX_DeviceState *p_poDevice, bool p_bOnThisLink, bool p_bAnswered);

  int32_t Run() override;
  // Ends the learner in 259 at once, giving up the request or state read in flight.
  int32_t Abort() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

  int32_t GetDeviceCount();
  // No reference is given; the learner keeps the device while it lives.
  KTX_DeviceState *GetDevice(int32_t p_i32Index);
  bool IsNewDevice(int32_t p_i32Index);
  bool HasAnswered(int32_t p_i32Index);
  int32_t GetPassesSent();

  // The handling of one learn reply: finds or creates its device and records
  // where it answered from. p_bBroadcastResponse is the flag of the request's
  // destination. 0, or the reading error (KTX_RC_BUFFER_EMPTY for a short payload).
  int32_t ProcessLearnReply(KTX_MessageSupervisor &p_roReply, bool p_bBroadcastResponse);

private:
  int32_t FinishedState() const override { return KTX_CLC_STATE_FINISHED; }
  struct Entry {
    KTX_DeviceState *poDevice;
    bool bNew;
    bool bAnswered;
    bool bNeedsStateRead;
    // Made by this learner: its reference is the creator's.
    bool bCreated;
  };

  // The steps below run without the lock held and take it for their bookkeeping.
  int32_t RunOffline();
  // Builds and submits the next learn (or hello) request: KTX_RC_IN_PROGRESS
  // when it is on its way, KTX_RC_ABORTED when the learner has ended meanwhile.
  int32_t SendLearn();
  // Sends the next pass, or fails the learner when that is impossible.
  void SendNextPass();
  // The request has ended: go on with the next pass, the next port or the state reads.
  void LearnRequestEnded(KTX_MessageSupervisor *p_poRequest, int32_t p_i32Result);
  // After the last pass of a port: the next port of a COM range, else the state reads.
  void PortDone();
  // Under the lock.
  bool NextPort();
  // Starts the next state read, or finishes the learner when none is left.
  void StartNextStateRead();

  std::vector<Entry> c_voDevices;
  int32_t c_i32ReadIndex;
  int32_t c_i32ReadsDone;
  int32_t c_i32PassesSent;
  KTX_MessageSupervisor *c_poRequest;
  KTX_DeviceStateReader *c_poReader;
  // A COM range is learned port by port: the port being learned, and whether
  // any port of the range could be opened.
  bool c_bPortWalk;
  KTX_DeviceAddress c_oPortAddress;
  bool c_bAnyPortOpened;
};

#pragma once
// The emulator's fault pipe: what the fault injection decided for one message
// (see SimFaultInjector.h) is applied here: a dropped message goes no further,
// a corrupted one has its byte flipped, and every fault is logged in the
// traffic log. Messages held back by an injected delay wait here until they
// are due; the engine's loop takes them out and sends them on their way. The
// engine serialises every call.

#include "sensor-sim/SimFaultInjector.h"
#include "sensor-sim/SimTrafficLog.h"

#include <cstdint>
#include <string>
#include <vector>

class KTX_SimFaultPipe {
public:
  // Where a held message goes when it is due.
  enum Kind { INBOUND_DATAGRAM, OUTBOUND_DATAGRAM, INBOUND_FRAME, OUTBOUND_FRAME };
  struct Held {
    uint64_t u64Due = 0;
    Kind eKind = INBOUND_DATAGRAM;
    // Index of its UDP link or bus.
    int32_t i32Link = 0;
    std::vector<uint8_t> vu8Bytes;
    uint32_t u32Ip = 0;
    uint16_t u16Port = 0;
    // A second copy made by an injected duplicate.
    bool bCopy = false;
  };

  explicit KTX_SimFaultPipe(KTX_SimTrafficLog &p_roTraffic) : c_roTraffic(p_roTraffic) {}

  // Applies the decision's corruption to p_rvu8Bytes and logs the decision's
  // faults on p_strLink's lines. False when the message is dropped.
  bool Apply(const std::string &p_strLink, const KTX_SimFaultDecision &p_roDecision, KTX_SimDirection p_eDir,
             std::vector<uint8_t> &p_rvu8Bytes);
  void Hold(Held p_oHeld);
  // Takes out the held message due earliest, if one is due by p_u64NowMs.
  bool TakeDue(uint64_t p_u64NowMs, Held &p_roHeld);
  // When the next held message is due; UINT64_MAX when none is held.
  uint64_t NextDue() const;

private:
  KTX_SimTrafficLog &c_roTraffic;
  std::vector<Held> c_voHeld;
};

/*
 * Applies what the fault injection decided for one message and holds back delayed messages until
 * they are due. Apply drops a message, flips one byte of it and logs each fault; duplicates and
 * delays are only logged there, the bytes left as they are. Delayed messages sit unordered in
 * c_voHeld after Hold; TakeDue hands out the earliest one due, and NextDue tells how long to wait
 * for the next.
 */
#include "sensor-sim/SimFaultPipe.h"

bool KTX_SimFaultPipe::Apply(const std::string &p_strLink, const KTX_SimFaultDecision &p_roDecision,
                             KTX_SimDirection p_eDir, std::vector<uint8_t> &p_rvu8Bytes) {
  const char *dir = p_eDir == KTX_SIM_INBOUND ? "in" : "out";
  if (p_roDecision.bDrop) {
    c_roTraffic.Line(p_strLink, "FAULT %s #%llu drop", dir, static_cast<unsigned long long>(p_roDecision.u64Index));
    return false;
  }
  // An index of -1 or past the end flips nothing and logs nothing; index 2 with mask 0x01 turns a
  // byte 0x40 into 0x41.
  if (p_roDecision.i32CorruptByte >= 0 && p_roDecision.i32CorruptByte < static_cast<int32_t>(p_rvu8Bytes.size())) {
    p_rvu8Bytes[static_cast<size_t>(p_roDecision.i32CorruptByte)] ^= p_roDecision.u8CorruptMask;
    c_roTraffic.Line(p_strLink, "FAULT %s #%llu corrupt byte %d mask %02X", dir,
                    static_cast<unsigned long long>(p_roDecision.u64Index), p_roDecision.i32CorruptByte,
                    p_roDecision.u8CorruptMask);
  }
  if (p_roDecision.bDuplicate) {
    c_roTraffic.Line(p_strLink, "FAULT %s #%llu duplicate", dir, static_cast<unsigned long long>(p_roDecision.u64Index));
  }
  if (p_roDecision.u32DelayMs != 0) {
    c_roTraffic.Line(p_strLink, "FAULT %s #%llu delay %u ms", dir,
                    static_cast<unsigned long long>(p_roDecision.u64Index), p_roDecision.u32DelayMs);
  }
  return true;
}

void KTX_SimFaultPipe::Hold(Held p_oHeld) { c_voHeld.push_back(std::move(p_oHeld)); }

bool KTX_SimFaultPipe::TakeDue(uint64_t p_u64NowMs, Held &p_roHeld) {
  size_t found = c_voHeld.size();
  for (size_t i = 0; i < c_voHeld.size(); ++i) {
    // found equal to the size means none is picked yet; the strict comparison keeps the first of
    // equal due times, so ties leave in the order they were held.
    if (c_voHeld[i].u64Due <= p_u64NowMs && (found == c_voHeld.size() || c_voHeld[i].u64Due < c_voHeld[found].u64Due)) {
      found = i;
    }
  }
  if (found == c_voHeld.size()) {
    return false;
  }
  p_roHeld = std::move(c_voHeld[found]);
  // Erasing shifts the later entries down, costing time linear in the number held.
  c_voHeld.erase(c_voHeld.begin() + static_cast<long>(found));
  return true;
}

uint64_t KTX_SimFaultPipe::NextDue() const {
  uint64_t next = UINT64_MAX;
  for (const Held &held : c_voHeld) {
    next = held.u64Due < next ? held.u64Due : next;
  }
  return next;
}

#pragma once
// The answers a sensor gave lately, per peer. A request that arrives twice (a
// duplicated datagram, a frame the fault injection repeats) must not be carried out
// twice: a second FILE_OPEN would hand out a second handle under the same
// sequence number and the master, keeping the first answer, would write to a
// handle that is gone. A repeat of a sequence number from the same peer with
// the same request bytes is answered with the bytes sent the first time.
//
// A copy is worth its answer only while the master still waits for that
// answer. The master gives every send a sequence number of its own (a retry
// too) and waits for the answer at most its deadline cap: an answer older than
// that is forgotten. A master that starts again counts from 1 again and sends
// the same bytes for the same request: without that limit it would be handed
// its predecessor's answers and nothing would be carried out.
//
// A bus does not repeat frames and all its masters are one peer (a new tarnvel
// process sends its first request within a second of the last one's): there
// the engine asks only for the copies its own fault injection made (see
// KTX_SimDispatcher::Repeat).
//
// Small and bounded: a few answers per peer, a few peers; the peer unheard
// longest makes room. A reboot forgets everything (the boot count is part of
// every entry).

#include "sensor-sim/SimSensor.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class KTX_SimReplyCache {
public:
  static constexpr size_t c_szAnswersPerPeer = 8;
  static constexpr size_t c_szPeers = 16;
  // How long an answer is given again.
  static const uint64_t c_u64AnswerLifeMs;

  struct Answer {
    uint16_t u16Sequence = 0;
    uint32_t u32BootCount = 0;
    uint64_t u64AnsweredMs = 0;
    std::vector<uint8_t> vu8Request;
    // What went on the link (framed on a bus) and its line in the traffic log.
    std::vector<uint8_t> vu8Reply;
    std::string strText;
  };

  // The answer given to this request from this peer since the boot
  // p_u32BootCount and not longer ago than the answer life, or null.
  const Answer *Find(const KTX_SimPeer &p_roPeer, uint16_t p_u16Sequence, const std::vector<uint8_t> &p_rvu8Request,
                     uint32_t p_u32BootCount, uint64_t p_u64NowMs);
  // Keeps an answer given at p_u64NowMs.
  void Remember(const KTX_SimPeer &p_roPeer, Answer p_oAnswer, uint64_t p_u64NowMs);

private:
  struct PeerAnswers {
    KTX_SimPeer oPeer;
    uint64_t u64LastHeard = 0;
    std::deque<Answer> dqAnswers;
  };
  PeerAnswers &ForPeer(const KTX_SimPeer &p_roPeer, uint64_t p_u64NowMs);

  std::vector<PeerAnswers> c_voPeers;
};

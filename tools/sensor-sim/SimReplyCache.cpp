/*
 * Remembers recent answers for each peer, so that a repeated request can be answered again instead
 * of being carried out twice. ForPeer finds or makes a peer's slot, giving up the least recently
 * heard peer once c_szPeers are held. Remember adds an answer there, and Find matches sequence,
 * boot count and request bytes after dropping expired answers; answers from before a reboot never
 * match after it.
 */
#include "sensor-sim/SimReplyCache.h"

#include "link/ProtocolSupervisorMaster.h"

#include <algorithm>

// An answer lives as long as the master waits for one, so any retry it can still send finds its
// answer.
const uint64_t KTX_SimReplyCache::c_u64AnswerLifeMs = KTX_ProtocolSupervisorMaster::c_i32DeadlineCapMs;

KTX_SimReplyCache::PeerAnswers &KTX_SimReplyCache::ForPeer(const KTX_SimPeer &p_roPeer, uint64_t p_u64NowMs) {
  for (PeerAnswers &peer : c_voPeers) {
    if (peer.oPeer == p_roPeer) {
      peer.u64LastHeard = p_u64NowMs;
      return peer;
    }
  }
  // When full, the peer heard least recently is dropped together with all its answers.
  if (c_voPeers.size() >= c_szPeers) {
    auto oldest = std::min_element(c_voPeers.begin(), c_voPeers.end(), [](const PeerAnswers &a, const PeerAnswers &b) {
      return a.u64LastHeard < b.u64LastHeard;
    });
    c_voPeers.erase(oldest);
  }
  c_voPeers.push_back(PeerAnswers{p_roPeer, p_u64NowMs, {}});
  return c_voPeers.back();
}

// Creates no slot; an unknown peer gets nullptr.
const KTX_SimReplyCache::Answer *KTX_SimReplyCache::Find(const KTX_SimPeer &p_roPeer, uint16_t p_u16Sequence,
                                                         const std::vector<uint8_t> &p_rvu8Request,
                                                         uint32_t p_u32BootCount, uint64_t p_u64NowMs) {
  for (PeerAnswers &peer : c_voPeers) {
    if (!(peer.oPeer == p_roPeer)) {
      continue;
    }
    peer.u64LastHeard = p_u64NowMs;
    // Answers past their life are of no use to anyone any more.
    while (!peer.dqAnswers.empty() && p_u64NowMs - peer.dqAnswers.front().u64AnsweredMs > c_u64AnswerLifeMs) {
      peer.dqAnswers.pop_front();
    }
    for (const Answer &answer : peer.dqAnswers) {
      // The same sequence number with other bytes is a new request (the
      // counter wrapped, or the master restarted): it is carried out.
      if (answer.u16Sequence == p_u16Sequence && answer.u32BootCount == p_u32BootCount &&
          answer.vu8Request == p_rvu8Request) {
        return &answer;
      }
    }
    return nullptr;
  }
  return nullptr;
}

void KTX_SimReplyCache::Remember(const KTX_SimPeer &p_roPeer, Answer p_oAnswer, uint64_t p_u64NowMs) {
  PeerAnswers &peer = ForPeer(p_roPeer, p_u64NowMs);
  p_oAnswer.u64AnsweredMs = p_u64NowMs;
  // One answer per sequence number: a newer answer for the same number replaces the older one.
  auto same = std::find_if(peer.dqAnswers.begin(), peer.dqAnswers.end(),
                           [&](const Answer &a) { return a.u16Sequence == p_oAnswer.u16Sequence; });
  if (same != peer.dqAnswers.end()) {
    peer.dqAnswers.erase(same);
  }
  peer.dqAnswers.push_back(std::move(p_oAnswer));
  while (peer.dqAnswers.size() > c_szAnswersPerPeer) {
    peer.dqAnswers.pop_front();
  }
}

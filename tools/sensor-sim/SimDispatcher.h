#pragma once
// The emulator's dispatcher: takes the bytes that reached one sensor, decodes
// them as a request, decides whether the sensor answers at all, answers a copy
// of a request from the sensor's reply cache (SimReplyCache.h), or has the
// sensor carry the request out (KTX_SimSensor::Handle) and encodes its answer.
// The answer leaves through the engine's transmit function, on the request's
// link. Every step is logged in the traffic log. The engine serialises every call.

#include "sensor-sim/SimReplyCache.h"
#include "sensor-sim/SimSensor.h"
#include "sensor-sim/SimTrafficLog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KTX_MessageSupervisor;
struct KTX_SimBus;
struct KTX_SimUdpLink;

class KTX_SimDispatcher {
public:
  // One request on its way through the dispatcher.
  struct Request {
  int32_t i32Sensor = 0;
  KTX_SimSensor *poSensor = nullptr;
  const KTX_SimPeer *poPeer = nullptr;
  KTX_SimUdpLink *poLink = nullptr;
  KTX_SimBus *poBus = nullptr;
  const std::vector<uint8_t> *pvu8Bytes = nullptr;
  std::string strLabel;
  std::string strFrom;
  uint64_t u64NowMs = 0;
  // Answered to the link's broadcast address rather than to the requester.
  bool bBroadcastResponse = false;
  // A frame the fault injection repeated.
  bool bCopy = false;
};
  // Sends an answer (its bytes, framed on a bus, and its traffic line's text)
  // where the request came from.
  using Transmitter = std::function<void(Request &, std::vector<uint8_t>, const std::string &)>;

  KTX_SimDispatcher(std::vector<std::unique_ptr<KTX_SimSensor>> &p_rvpoSensors, KTX_SimTrafficLog &p_roTraffic,
                    Transmitter p_fnTransmit);

  // One reply cache per sensor, all empty.
  void SetSensorCount(size_t p_szCount);
  // The bytes p_rvu8Bytes reached sensor p_i32Sensor from p_roPeer on a UDP
  // link or a bus (the other is null). p_bCopy: a frame the fault injection
  // repeated (on a bus only such a copy is answered from the cache).
  void Serve(int32_t p_i32Sensor, const std::vector<uint8_t> &p_rvu8Bytes, const KTX_SimPeer &p_roPeer,
             KTX_SimUdpLink *p_poLink, KTX_SimBus *p_poBus, bool p_bCopy, uint64_t p_u64NowMs);

private:
  // The steps of Serve: decode the bytes, decide whether the sensor answers at
  // all, answer again what was answered already, or carry the request out and
  // answer it.
  bool DecodeRequest(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage);
  bool Admit(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage);
  bool Repeat(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage);
  void Answer(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage);

  std::vector<std::unique_ptr<KTX_SimSensor>> &c_rvpoSensors;
  KTX_SimTrafficLog &c_roTraffic;
  Transmitter c_fnTransmit;
  // Per sensor: the answers it gave lately.
  std::vector<KTX_SimReplyCache> c_voReplies;
};

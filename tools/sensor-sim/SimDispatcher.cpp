#include "sensor-sim/SimDispatcher.h"

#include "sensor-sim/SimBus.h"
#include "sensor-sim/SimUdpLink.h"

#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <cstring>

namespace {

const char *DropReason(int32_t p_i32Code) {
  switch (p_i32Code) {
  case KTX_RC_MESSAGE_CRC_MISMATCH:
    return "CRC mismatch";
  case KTX_RC_MESSAGE_CORRUPTED:
    return "length does not add up";
  case KTX_RC_BUFFER_EMPTY:
    return "message ends inside a field";
  default:
    return GetReturnCodeText(p_i32Code);
  }
}

std::string MessageText(KTX_MessageSupervisor &p_roMessage) {
  KTX_StringAscii text;
  text.SetStackVariable();
  // Room for a whole message line at once: the string grows exactly as asked,
  // which would otherwise copy the text at every field past the inline room.
  text.MakeRoomInBuffer(1024);
  p_roMessage.FormatText(text);
  // "seq=%04X ", written by hand: every message in and out is logged.
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned sequence = static_cast<unsigned>(p_roMessage.GetSequence() & 0xFFFF);
  std::string line = "seq=";
  for (int shift = 12; shift >= 0; shift -= 4) {
    line += kHex[(sequence >> shift) & 0xF];
  }
  line += ' ';
  if (text.GetText() != nullptr) {
    line += text.GetText();
  }
  return line;
}

} // namespace

KTX_SimDispatcher::KTX_SimDispatcher(std::vector<std::unique_ptr<KTX_SimSensor>> &p_rvpoSensors,
                                     KTX_SimTrafficLog &p_roTraffic, Transmitter p_fnTransmit)
    : c_rvpoSensors(p_rvpoSensors), c_roTraffic(p_roTraffic), c_fnTransmit(std::move(p_fnTransmit)) {}

void KTX_SimDispatcher::SetSensorCount(size_t p_szCount) {
  c_voReplies.clear();
  c_voReplies.resize(p_szCount);
}

void KTX_SimDispatcher::Serve(int32_t p_i32Sensor, const std::vector<uint8_t> &p_rvu8Bytes, const KTX_SimPeer &p_roPeer,
                              KTX_SimUdpLink *p_poLink, KTX_SimBus *p_poBus, bool p_bCopy, uint64_t p_u64NowMs) {
  Request request;
  request.bCopy = p_bCopy;
  request.i32Sensor = p_i32Sensor;
  request.poSensor = c_rvpoSensors[static_cast<size_t>(p_i32Sensor)].get();
  request.poPeer = &p_roPeer;
  request.poLink = p_poLink;
  request.poBus = p_poBus;
  request.pvu8Bytes = &p_rvu8Bytes;
  // The label and the sender's text only ever go into traffic lines.
  if (c_roTraffic.IsWanted()) {
    request.strLabel = p_poLink != nullptr ? p_poLink->strName : p_poBus->strLabel;
    request.strFrom = p_roPeer.bSerial ? std::string("bus") : KTX_SimUdpLink::Endpoint(p_roPeer.u32Ip, p_roPeer.u16Port);
  }
  request.u64NowMs = p_u64NowMs;
  KTX_SimSensor &sensor = *request.poSensor;
  sensor.Tick(request.u64NowMs);
  if (sensor.IsSilent(request.u64NowMs)) {
    c_roTraffic.Line(request.strLabel, "<<- %s  not heard: rebooting (%d bytes)", request.strFrom.c_str(),
                    static_cast<int32_t>(p_rvu8Bytes.size()));
    return;
  }
  KTX_MessageSupervisor *message = KTX_MessageSupervisor::NewMessage();
  if (message == nullptr) {
    return;
  }
  if (DecodeRequest(request, *message) && Admit(request, *message) && !Repeat(request, *message)) {
    Answer(request, *message);
  }
  message->Delete();
}

bool KTX_SimDispatcher::DecodeRequest(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage) {
  const std::vector<uint8_t> &bytes = *p_roRequest.pvu8Bytes;
  const int32_t length = static_cast<int32_t>(bytes.size());
  const char *from = p_roRequest.strFrom.c_str();
  if (length > p_roMessage.GetBufferSize() || length == 0) {
    c_roTraffic.Line(p_roRequest.strLabel, "<<- %s  DROPPED %d bytes: %s", from, length,
                    length == 0 ? "empty" : "longer than any message");
    return false;
  }
  std::memcpy(p_roMessage.GetBuffer(), bytes.data(), bytes.size());
  if (!p_roRequest.poPeer->bSerial) {
    KTX_DeviceAddress source;
    source.SetStackVariable();
    const uint32_t ip = p_roRequest.poPeer->u32Ip;
    const uint8_t octets[4] = {static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),
                               static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)};
    source.SetIpv4(octets, p_roRequest.poPeer->u16Port);
    p_roMessage.SetSource(source);
  }
  const KTX_SimSensor &sensor = *p_roRequest.poSensor;
  p_roMessage.SetLocalIdentity(sensor.GetMac(), sensor.GetDeviceId());
  // The sensor's own form, never the program's: a master in the same process
  // may run in the other one. A request in the legacy form carries no CRC; it
  // is read whatever the sensor's form and answered in its own form.
  p_roMessage.SetOwnLegacyMode(sensor.GetConfig().bLegacy);
  int32_t rc = p_roMessage.Decode(length, sensor.GetConfig().bLegacy);
  if (rc == KTX_RC_MESSAGE_CRC_MISMATCH && p_roMessage.Decode(length, true) == KTX_RC_OK && p_roMessage.IsLegacyForm()) {
    rc = KTX_RC_OK;
  }
  if (rc == KTX_RC_MESSAGE_FILTERED) {
    c_roTraffic.Line(p_roRequest.strLabel, "<<- %s  not for this sensor (address option)", from);
  } else if (rc != KTX_RC_OK) {
    c_roTraffic.Line(p_roRequest.strLabel, "<<- %s  DROPPED malformed (%s), %d bytes: %s", from, DropReason(rc), length,
                    KTX_SimTrafficLog::Hex(bytes.data(), length).c_str());
  }
  return rc == KTX_RC_OK;
}

bool KTX_SimDispatcher::Admit(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage) {
  const std::vector<uint8_t> &bytes = *p_roRequest.pvu8Bytes;
  const int32_t length = static_cast<int32_t>(bytes.size());
  const char *from = p_roRequest.strFrom.c_str();
  const std::string &label = p_roRequest.strLabel;
  KTX_SimSensor &sensor = *p_roRequest.poSensor;
  const int32_t protocol = p_roMessage.GetProtocol();
  if (protocol == KTX_PROTOCOL_RESPONSE_DEVICE_ID || protocol == KTX_PROTOCOL_RESPONSE_OPTIONS) {
    c_roTraffic.Line(label, "<<- %s  ignored response: %s", from, MessageText(p_roMessage).c_str());
    return false;
  }
  if (protocol != KTX_PROTOCOL_REQUEST_DEVICE_ID && protocol != KTX_PROTOCOL_REQUEST_OPTIONS) {
    c_roTraffic.Line(label, "<<- %s  DROPPED unknown protocol 0x%02X, %d bytes: %s", from,
                    static_cast<unsigned>(protocol & 0xFF), length, KTX_SimTrafficLog::Hex(bytes.data(), length).c_str());
    return false;
  }
  if (protocol == KTX_PROTOCOL_REQUEST_DEVICE_ID && p_roMessage.GetDestination().HasDeviceId() &&
      p_roMessage.GetDestination().GetDeviceId() != sensor.GetDeviceId()) {
    c_roTraffic.Line(label, "<<- %s  not for this sensor: %s", from, MessageText(p_roMessage).c_str());
    return false;
  }
  if (c_roTraffic.IsWanted()) {
    c_roTraffic.Line(label, "<<- %s  %s", from, MessageText(p_roMessage).c_str());
  }
  p_roRequest.bBroadcastResponse =
      protocol == KTX_PROTOCOL_REQUEST_OPTIONS && p_roMessage.GetSource().GetBroadcast();
  if (!p_roRequest.poPeer->bSerial && !p_roRequest.bBroadcastResponse && !sensor.CanReach(p_roRequest.poPeer->u32Ip)) {
    c_roTraffic.Line(label, "->> %s  not answered: no route from %s", from, KTX_SimUdpLink::IpText(sensor.GetNetIp()).c_str());
    return false;
  }
  return true;
}

bool KTX_SimDispatcher::Repeat(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage) {
  // A line does not repeat frames, and a master never sends a sequence number
  // twice: on a bus only a copy the fault injection made is a copy. Anything
  // else read from the line is a new request, though its bytes may be those of
  // a request answered a moment ago (a new master process counts from 1 again).
  if (p_roRequest.poPeer->bSerial && !p_roRequest.bCopy) {
    return false;
  }
  const KTX_SimReplyCache::Answer *answer = c_voReplies[static_cast<size_t>(p_roRequest.i32Sensor)].Find(
      *p_roRequest.poPeer, static_cast<uint16_t>(p_roMessage.GetSequence()), *p_roRequest.pvu8Bytes,
      p_roRequest.poSensor->GetBootCount(), p_roRequest.u64NowMs);
  if (answer == nullptr) {
    return false;
  }
  c_fnTransmit(p_roRequest, answer->vu8Reply, answer->strText + " (repeated)");
  return true;
}

void KTX_SimDispatcher::Answer(Request &p_roRequest, KTX_MessageSupervisor &p_roMessage) {
  KTX_SimSensor &sensor = *p_roRequest.poSensor;
  const int32_t protocol = p_roMessage.GetProtocol();
  KTX_MessageSupervisor *response = KTX_MessageSupervisor::NewMessage();
  if (response == nullptr) {
    return;
  }
  response->SetOwnLegacyMode(sensor.GetConfig().bLegacy);
  response->SetMessageId(p_roMessage.GetMessageId());
  int32_t result = KTX_RC_OK;
  if (!sensor.Handle(p_roMessage, *p_roRequest.poPeer, p_roRequest.u64NowMs, *response, result)) {
    c_roTraffic.Line(p_roRequest.strLabel, "->> %s  not answered: excluded by the request", p_roRequest.strFrom.c_str());
    response->Delete();
    return;
  }
  if (result != KTX_RC_OK) {
    // A refused request is answered with its result alone.
    response->Reset();
    response->SetMessageId(p_roMessage.GetMessageId());
  }
  // A device-id response names the requester when it named itself, and always the sensor.
  KTX_DeviceAddress destination;
  destination.SetStackVariable();
  if (protocol == KTX_PROTOCOL_REQUEST_DEVICE_ID && p_roMessage.GetSource().HasDeviceId()) {
    destination.SetDeviceId(p_roMessage.GetSource().GetDeviceId());
  }
  KTX_DeviceAddress own;
  own.SetStackVariable();
  own.SetDeviceId(sensor.GetDeviceId());
  response->SetDestination(destination);
  response->SetSource(own);
  const uint16_t sequence = static_cast<uint16_t>(p_roMessage.GetSequence());
  int32_t rc = response->EncodeResponse(protocol, sequence, result,
                                        p_roMessage.IsLegacyForm() || sensor.GetConfig().bLegacy);
  if (rc != KTX_RC_OK) {
    c_roTraffic.Line(p_roRequest.strLabel, "->> %s  response cannot be encoded (%s)", p_roRequest.strFrom.c_str(),
                    GetReturnCodeText(rc));
    response->Delete();
    return;
  }
  std::vector<uint8_t> bytes(response->GetMessageData(), response->GetMessageData() + response->GetMessageLength());
  if (p_roRequest.poBus != nullptr) {
    // On a line the faults hit the framed bytes, as noise would.
    std::vector<uint8_t> framed(2 * bytes.size() + 2);
    int32_t framedLength = 0;
    rc = response->Frame(framed.data(), static_cast<int32_t>(framed.size()), &framedLength);
    framed.resize(rc == KTX_RC_OK ? static_cast<size_t>(framedLength) : 0);
    bytes.swap(framed);
  }
  KTX_SimReplyCache::Answer answer;
  answer.u16Sequence = sequence;
  answer.u32BootCount = sensor.GetBootCount();
  answer.vu8Request = *p_roRequest.pvu8Bytes;
  answer.vu8Reply = bytes;
  // The text is only ever logged, with the answer and with its repeats.
  if (c_roTraffic.IsWanted()) {
    answer.strText = MessageText(*response);
  }
  response->Delete();
  c_fnTransmit(p_roRequest, std::move(bytes), answer.strText);
  c_voReplies[static_cast<size_t>(p_roRequest.i32Sensor)].Remember(*p_roRequest.poPeer, std::move(answer),
                                                                    p_roRequest.u64NowMs);
}

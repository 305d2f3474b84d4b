// Feeds arbitrary bytes to discovery's decoders: learn replies (flags, device
// id, MAC address) handled by a link learner, and GET responses decoded into
// the device state the reply made or found. Input: one control byte (bit 0:
// the learn request asked for broadcast responses; bit 1: the reply header
// carries a device id, taken from the next 8 bytes), then replies separated
// by the byte pair 0xFE 0xFE, each reply's payload followed by a GET payload
// after a single 0xFD.

#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"
#include "operations/ComLearnChannel.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Part {
  const uint8_t *pu8Data;
  size_t szLength;
};

std::vector<Part> Split(const uint8_t *p_pu8Data, size_t p_szLength) {
  std::vector<Part> parts;
  size_t start = 0;
  for (size_t i = 0; i + 1 < p_szLength; ++i) {
    if (p_pu8Data[i] == 0xFE && p_pu8Data[i + 1] == 0xFE) {
      parts.push_back(Part{p_pu8Data + start, i - start});
      start = i + 2;
      ++i;
    }
  }
  parts.push_back(Part{p_pu8Data + start, p_szLength - start});
  return parts;
}

KTX_MessageSupervisor *Message(const uint8_t *p_pu8Data, size_t p_szLength, const KTX_DeviceAddress &p_roSource) {
  KTX_MessageSupervisor *message = KTX_MessageSupervisor::NewMessage();
  if (message == nullptr) {
    std::abort();
  }
  message->SetSource(p_roSource);
  if (p_szLength > 0) {
    // Longer payloads than a message holds are cut by the writer; that is not what is tested here.
    message->PutBytes(p_pu8Data, static_cast<int32_t>(p_szLength > 1500 ? 1500 : p_szLength));
  }
  message->RewindPayload();
  return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool initialised = false;
  if (!initialised) {
    SetLogFileName("/dev/null");
    initialised = true;
  }
  if (size < 1) {
    return 0;
  }
  const uint8_t control = data[0];
  ++data;
  --size;
  KTX_DeviceAddress source;
  source.SetStackVariable();
  const uint8_t ip[4] = {127, 0, 0, 1};
  source.SetIpv4(ip, 5150);
  if ((control & 2) != 0 && size >= 8) {
    KTX_DeviceAddress::DeviceId id;
    std::memcpy(id.data(), data, 8);
    source.SetDeviceId(id);
    data += 8;
    size -= 8;
  }
  KTX_DeviceAddress link;
  link.SetStackVariable();
  link.SetIpv4(ip, 5150);
  auto *learner = new KTX_ComLearnChannel(nullptr, &link);
  for (const Part &part : Split(data, size)) {
    size_t replyLength = part.szLength;
    const uint8_t *separator = static_cast<const uint8_t *>(std::memchr(part.pu8Data, 0xFD, part.szLength));
    if (separator != nullptr) {
      replyLength = static_cast<size_t>(separator - part.pu8Data);
    }
    const int32_t before = learner->GetDeviceCount();
    KTX_MessageSupervisor *reply = Message(part.pu8Data, replyLength, source);
    const int32_t rc = learner->ProcessLearnReply(*reply, (control & 1) != 0);
    if (rc != KTX_RC_OK && rc != KTX_RC_BUFFER_EMPTY) {
      std::abort();
    }
    if (rc != KTX_RC_OK && learner->GetDeviceCount() != before) {
      std::abort();
    }
    reply->Delete();
    if (separator == nullptr || learner->GetDeviceCount() == 0) {
      continue;
    }
    KTX_DeviceState *device = learner->GetDevice(learner->GetDeviceCount() - 1);
    const size_t getLength = part.szLength - replyLength - 1;
    KTX_MessageSupervisor *response = Message(separator + 1, getLength, source);
    const int32_t get = KTX_DeviceStateReader::ProcessGetResponse(*response, *device);
    if (get != KTX_RC_OK && get != KTX_RC_BUFFER_EMPTY && get != KTX_RC_MESSAGE_CORRUPTED &&
        get != KTX_RC_INVALID_PARAMETER && get != KTX_RC_INVALID_CALL) {
      std::abort();
    }
    response->Delete();
    // Whatever was decoded reads back through the getters.
    (void)device->GetTime().GetText();
    (void)device->GetSoftwareVersion().GetDisplay();
    (void)device->GetBootLoaderVersion().GetDisplay();
  }
  learner->Delete();
  return 0;
}

/*
 * Makes channels by address kind and owns them. GetChannel returns the shared channel of a kind,
 * making it on first request, while AddChannel always makes a new one kept in a second list.
 * MakeChannel copies the address into a new object, builds the offline, UDP or RS-485 channel over
 * it and gives up its own reference. The destructor deletes the channels of both lists.
 */
#include "link/ChannelList.h"

#include "link/Channel.h"
#include "link/ChannelOffline.h"
#include "link/ChannelRs485.h"
#include "link/ChannelUdp.h"
#include "link/DeviceAddress.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ChannelList::KTX_ChannelList() { c_vpoChannels.reserve(4); }

KTX_ChannelList::~KTX_ChannelList() {
  for (KTX_Channel *channel : c_vpoOwnChannels) {
    channel->Delete();
  }
  for (KTX_Channel *channel : c_vpoChannels) {
    channel->Delete();
  }
}

int32_t KTX_ChannelList::MakeChannel(const KTX_DeviceAddress &p_roAddress, KTX_Channel *&p_rpoChannel) {
  p_rpoChannel = nullptr;
  KTX_DeviceAddress *copy = new (std::nothrow) KTX_DeviceAddress();
  if (copy == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  copy->CopyFrom(p_roAddress);
  KTX_Channel *channel = nullptr;
  switch (p_roAddress.GetKind()) {
  case KTX_ADDRESS_OFFLINE:
    channel = new (std::nothrow) KTX_ChannelOffline(copy);
    break;
  case KTX_ADDRESS_ETHERNET:
    channel = new (std::nothrow) KTX_ChannelUdp(copy);
    break;
  case KTX_ADDRESS_SERIAL:
    channel = new (std::nothrow) KTX_ChannelRs485(copy);
    break;
  default:
    // An unknown kind makes no channel: the copy is dropped and the call fails with
    // KTX_RC_INVALID_PARAMETER.
    copy->Delete();
    return KTX_RC_INVALID_PARAMETER;
  }
  // The channel took its own reference to the address.
  copy->Delete();
  if (channel == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  p_rpoChannel = channel;
  return KTX_RC_OK;
}

int32_t KTX_ChannelList::GetChannel(const KTX_DeviceAddress &p_roAddress, KTX_Channel *&p_rpoChannel) {
  p_rpoChannel = nullptr;
  for (KTX_Channel *channel : c_vpoChannels) {
    // Only kinds are compared: the first channel of that kind is returned whatever its address
    // holds.
    if (channel->GetAddressKind() == p_roAddress.GetKind()) {
      p_rpoChannel = channel;
      return KTX_RC_OK;
    }
  }
  KTX_Channel *channel = nullptr;
  const int32_t rc = MakeChannel(p_roAddress, channel);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // Grows room four entries at a time, for example size 4 and capacity 4 reserve 8.
  if (c_vpoChannels.size() == c_vpoChannels.capacity()) {
    c_vpoChannels.reserve(c_vpoChannels.size() + 4);
  }
  c_vpoChannels.push_back(channel);
  p_rpoChannel = channel;
  return KTX_RC_OK;
}

int32_t KTX_ChannelList::AddChannel(const KTX_DeviceAddress &p_roAddress, KTX_Channel *&p_rpoChannel) {
  KTX_Channel *channel = nullptr;
  const int32_t rc = MakeChannel(p_roAddress, channel);
  // Set even on failure, when MakeChannel has left it null.
  p_rpoChannel = channel;
  if (rc != KTX_RC_OK) {
    return rc;
  }
  c_vpoOwnChannels.push_back(channel);
  return KTX_RC_OK;
}

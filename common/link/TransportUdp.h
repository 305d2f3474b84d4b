#pragma once
// The Ethernet transport: one UDP socket on an ephemeral local port, one
// message per datagram, allowed to broadcast from the moment it is made. It
// talks to any number of sensors: each datagram goes to its message's own
// destination. A datagram the system refuses fails its send with
// KTX_RC_SOCKET_ERROR (logged with the reason and the destination), so that
// its request ends at once instead of being retried into its time-out.

#include "link/Transport.h"

#include <atomic>

class KTX_TransportUdp : public KTX_Transport {
public:
  KTX_TransportUdp();
  ~KTX_TransportUdp() override;

  int32_t Open(KTX_Protocol *p_poProtocol) override;
  int32_t Close() override;
  int32_t SetAddress(const KTX_DeviceAddress &p_roAddress) override;
  int GetReadHandle() override;
  int GetWriteHandle() override { return c_iNoHandle; }
  int GetExceptHandle() override;
  int32_t GetTimeOutMs(uint32_t p_u32Now) override;
  int32_t ReadReady() override;
  int32_t WriteReady() override { return 0; }
  int32_t ExceptReady() override { return 0; }
  int32_t SendMessage(KTX_Message *p_poMessage) override;

  // The local port bound (0 while closed).
  uint16_t GetLocalPort();

private:
  // Changed under the object lock (open, close); read without it by every
  // pass of the reactor.
  std::atomic<int> c_iSocket;
  // Set when the socket is made; tried again at a broadcast send if that failed.
  bool c_bBroadcastEnabled;
};

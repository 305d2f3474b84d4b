#pragma once
// What the link benchmarks measure through: an emulated sensor on 127.0.0.1,
// the message reactor, and the channel to the sensor's UDP port. Made in this
// order by Start and taken down in the reverse order by the destructor.

#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "sensor-sim/SensorSim.h"

#include <memory>

class KTX_Channel;

class CBenchEmulatedLink {
public:
  explicit CBenchEmulatedLink(const KTX_SimOptions &p_roOptions);
  ~CBenchEmulatedLink();
  CBenchEmulatedLink(const CBenchEmulatedLink &) = delete;
  CBenchEmulatedLink &operator=(const CBenchEmulatedLink &) = delete;

  // False when the emulator or the channel could not be made.
  bool Start();
  KTX_Channel *GetChannel() const { return c_poChannel; }
  const KTX_DeviceAddress &GetAddress() const { return c_oAddress; }

private:
  KTX_SensorSim c_oSim;
  bool c_bReactorStarted = false;
  std::unique_ptr<KTX_ChannelList> c_poChannels;
  KTX_DeviceAddress c_oAddress;
  KTX_Channel *c_poChannel = nullptr;
};

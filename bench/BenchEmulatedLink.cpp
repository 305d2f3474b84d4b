/*
 * Brings up the emulator, then the message reactor, then a channel to the emulator's first UDP
 * port. c_bReactorStarted records whether the reactor was reached, so the destructor stops only
 * what Start actually started.
 */
#include "BenchEmulatedLink.h"

#include "link/MessageReactor.h"
#include "runtime/ActiveObjectBuilder.h"
#include "runtime/ReturnCode.h"

#include <string>

CBenchEmulatedLink::CBenchEmulatedLink(const KTX_SimOptions &p_roOptions) : c_oSim(p_roOptions) {
  c_oAddress.SetStackVariable();
}

bool CBenchEmulatedLink::Start() {
  if (c_oSim.Start() != KTX_RC_OK) {
    return false;
  }
  KTX_MessageReactor::RegisterWithBuilder();
  KTX_ActiveObject *reactor = GetMessageReactor();
  reactor->DoPreStart();
  reactor->DoStart();
  c_bReactorStarted = true;
  c_poChannels = std::make_unique<KTX_ChannelList>();
  // The channel's target is the loopback address with the port reported by sensor 0 of the
  // emulator.
  const std::string text = "127.0.0.1:" + std::to_string(c_oSim.GetUdpPort(0));
  c_oAddress.Parse(text.c_str());
  c_poChannels->GetChannel(c_oAddress, c_poChannel);
  // A false result still leaves the reactor running; the destructor takes it down.
  return c_poChannel != nullptr;
}

CBenchEmulatedLink::~CBenchEmulatedLink() {
  // The channels go before the reactor that serves them.
  c_poChannels.reset();
  if (c_bReactorStarted) {
    KTX_ActiveObject *reactor = GetMessageReactor();
    reactor->DoPreStop();
    reactor->DoStop();
    reactor->DoDestroy();
    DeleteActiveObjectBuilder();
  }
  // Called whether or not Start ran or succeeded.
  c_oSim.Stop();
}

/*
 * Refuses all work: submitting and making a protocol or transport return
 * KTX_RC_OPERATION_NOT_PERMITTED, with the settled flag or output pointer cleared first.
 */
#include "link/ChannelOffline.h"

#include "runtime/ReturnCode.h"

int32_t KTX_ChannelOffline::Submit(KTX_StateMachine *, bool *p_pbSettled) {
  if (p_pbSettled != nullptr) {
    *p_pbSettled = false;
  }
  return KTX_RC_OPERATION_NOT_PERMITTED;
}

int32_t KTX_ChannelOffline::CreateProtocol(KTX_Protocol *&p_rpoProtocol) {
  p_rpoProtocol = nullptr;
  return KTX_RC_OPERATION_NOT_PERMITTED;
}

int32_t KTX_ChannelOffline::CreateTransport(KTX_Transport *&p_rpoTransport) {
  p_rpoTransport = nullptr;
  return KTX_RC_OPERATION_NOT_PERMITTED;
}

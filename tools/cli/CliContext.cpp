#include "CliContext.h"

#include "app/RuntimeDriver.h"
#include "comPosix/ProgramSettingsSerializerRegistryPosix.h"
#include "link/ChannelList.h"
#include "link/MessageSupervisor.h"
#include "runtime/ReturnCode.h"

CCliContext::CCliContext() : c_iStartResult(-1) {}

CCliContext::~CCliContext() { ShutDown(); }

int CCliContext::StartUp() {
  if (c_iStartResult >= 0) return c_iStartResult;
  KTX_RuntimeDriver::Hooks hooks;
  const std::string settings = c_oOptions.strSettings;
  hooks.makeSerializer = [settings]() -> KTX_ProgramSettingsSerializer * {
    return new KTX_ProgramSettingsSerializerRegistry("Settings", settings.empty() ? nullptr : settings.c_str());
  };
  c_poDriver = std::make_unique<KTX_RuntimeDriver>(hooks);
  const int32_t rc = c_poDriver->StartUp();
  if (rc != KTX_RC_OK) {
    c_iStartResult = GetOutput().FailWithMessage(rc, c_poDriver->GetErrorText());
    return c_iStartResult;
  }
  KTX_MessageSupervisor::SetLegacyMode(c_oOptions.bLegacy);
  c_poChannels = std::make_unique<KTX_ChannelList>();
  c_iStartResult = CCliOutput::c_iExitOk;
  return c_iStartResult;
}

void CCliContext::ShutDown() {
  c_poChannels.reset();
  if (c_poDriver) {
    c_poDriver->ShutDown();
    c_poDriver.reset();
  }
}

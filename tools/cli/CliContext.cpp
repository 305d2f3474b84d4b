#include "CliContext.h"

#include "app/RuntimeDriver.h"
#include "comPosix/ProgramSettingsSerializerRegistryPosix.h"
#include "link/ChannelList.h"
#include "link/MessageSupervisor.h"
#include "runtime/ReturnCode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Runs in parallel must not write over each other's log, nor a log of the
// folder they run in: by default each run writes its own in a folder of the
// user's under the temporary folder (made private), else in the working
// directory as the desktop program does.
std::string DefaultLogFileName() {
  const char *tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarnvel-" +
                             std::to_string(static_cast<unsigned>(getuid()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return KTX_RuntimeDriver::c_szLogFileName;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
    return KTX_RuntimeDriver::c_szLogFileName;
  }
  return folder + "/_Log_TarnvelWizard-" + std::to_string(static_cast<long>(getpid())) + ".txt";
}

} // namespace

CCliContext::CCliContext() : c_iStartResult(-1) {}

CCliContext::~CCliContext() { ShutDown(); }

int CCliContext::StartUp() {
  if (c_iStartResult >= 0) return c_iStartResult;
  KTX_RuntimeDriver::Hooks hooks;
  const std::string settings = c_oOptions.strSettings;
  hooks.makeSerializer = [settings]() -> KTX_ProgramSettingsSerializer * {
    return new KTX_ProgramSettingsSerializerRegistry("Settings", settings.empty() ? nullptr : settings.c_str());
  };
  c_strLogFileName = c_oOptions.strLog.empty() ? DefaultLogFileName() : c_oOptions.strLog;
  hooks.strLogFileName = c_strLogFileName;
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

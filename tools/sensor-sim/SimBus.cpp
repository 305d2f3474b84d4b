#include "sensor-sim/SimBus.h"

#include "link/MessageSupervisor.h"
#include "runtime/DebugLog.h"
#include "runtime/Path.h"
#include "runtime/ReturnCode.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string ComFolder(const std::string &p_strGiven) {
  if (!p_strGiven.empty()) {
    return p_strGiven;
  }
  if (const char *dir = std::getenv("TARNVEL_COM_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    return std::string(config) + "/tarnvel/com";
  }
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.config/tarnvel/com";
}

} // namespace

int32_t KTX_SimBus::Open(const std::string &p_strComDir, std::string &p_rstrWhy) {
  iMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char path[128] = {};
  if (iMaster < 0 || grantpt(iMaster) != 0 || unlockpt(iMaster) != 0 ||
      ptsname_r(iMaster, path, sizeof path) != 0) {
    KTX_LOG(KTX_ERROR, "SensorSim - cannot create a pseudo-terminal (%s)", std::strerror(errno));
    return KTX_RC_COM_OPEN_FAILED;
  }
  strSlavePath = path;
  // The emulator keeps the slave side open in raw mode: the line discipline must
  // neither echo nor translate bytes before the peer configures the port, and the
  // master must not see a hang-up while no peer has the port open.
  iSlave = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (iSlave < 0) {
    return KTX_RC_COM_OPEN_FAILED;
  }
  struct termios settings {};
  if (tcgetattr(iSlave, &settings) == 0) {
    cfmakeraw(&settings);
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    settings.c_cflag |= CLOCAL | CREAD;
    tcsetattr(iSlave, TCSANOW, &settings);
  }
  if (i32ComPort != 0) {
    const std::string folder = ComFolder(p_strComDir);
    if (KTX_Path::MakeFolders(folder) != KTX_RC_OK) {
      p_rstrWhy = "cannot create the COM folder " + folder + " (" + std::strerror(errno) + ")";
      KTX_LOG(KTX_ERROR, "SensorSim - %s", p_rstrWhy.c_str());
      return KTX_RC_COM_OPEN_FAILED;
    }
    const std::string link = folder + "/COM" + std::to_string(i32ComPort);
    // A link already there is someone's port (a user's COM9 to /dev/ttyS8, or
    // another emulator's bus): it is left alone, and the bus is not opened.
    if (symlink(path, link.c_str()) != 0) {
      const int error = errno;
      if (error == EEXIST) {
        char target[PATH_MAX] = {};
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        p_rstrWhy = link + " exists already" + (length > 0 ? std::string(" (-> ") + target + ")" : std::string()) +
                    "; choose another --com number or remove it";
      } else {
        p_rstrWhy = "cannot link " + link + " (" + std::strerror(error) + ")";
      }
      KTX_LOG(KTX_ERROR, "SensorSim - %s", p_rstrWhy.c_str());
      return KTX_RC_COM_OPEN_FAILED;
    }
    strComLink = link;
  }
  strLabel = "pty " + strName;
  return KTX_RC_OK;
}

void KTX_SimBus::Close() {
  if (!strComLink.empty()) {
    unlink(strComLink.c_str());
    strComLink.clear();
  }
  if (iSlave >= 0) {
    close(iSlave);
    iSlave = -1;
  }
  if (iMaster >= 0) {
    close(iMaster);
    iMaster = -1;
  }
  if (poDeframer != nullptr) {
    poDeframer->Delete();
    poDeframer = nullptr;
  }
}

size_t KTX_SimBus::Write(const uint8_t *p_pu8Data, size_t p_szLength) {
  size_t done = 0;
  for (int attempt = 0; done < p_szLength && attempt < 100; ++attempt) {
    const ssize_t n = write(iMaster, p_pu8Data + done, p_szLength - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    } else if (n < 0 && errno == EAGAIN) {
      // Nobody drains the other side: wait briefly for room, then give up.
      pollfd out{iMaster, POLLOUT, 0};
      poll(&out, 1, 10);
    }
  }
  return p_szLength - done;
}

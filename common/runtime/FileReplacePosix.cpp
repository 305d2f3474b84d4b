#include "runtime/FileReplace.h"

#include "runtime/DebugLog.h"
#include "runtime/Path.h"
#include "runtime/ReturnCode.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the system itself follows before it gives up.
constexpr int c_iMaxLinkHops = 40;

int32_t WriteAll(int p_iFd, const uint8_t *p_pu8Data, size_t p_szCount) {
  size_t done = 0;
  while (done < p_szCount) {
    const ssize_t n = ::write(p_iFd, p_pu8Data + done, p_szCount - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return KTX_RC_FILE_GENERIC_ERROR;
    }
    done += static_cast<size_t>(n);
  }
  return KTX_RC_OK;
}

// Flushes the folder so that the rename itself survives a crash. Folders on
// file systems that cannot be flushed (EINVAL) have nothing more to do.
int32_t FlushFolder(const std::string &p_strFolder) {
  const int fd = ::open(p_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return KTX_RC_FILE_GENERIC_ERROR;
  }
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0 && error != EINVAL) {
    errno = error;
    return KTX_RC_FILE_GENERIC_ERROR;
  }
  return KTX_RC_OK;
}

// The process's file creation mask, read without changing it (umask() would,
// for a moment, for every thread); 022 when the system does not say.
mode_t CreationMask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 022;
  }
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) {
    return 022;
  }
  text[n] = '\0';
  const char *line = std::strstr(text, "\nUmask:");
  if (line == nullptr) {
    return 022;
  }
  return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777);
}

} // namespace

std::string KTX_FileReplace::FinalTarget(const std::string &p_strPath) {
  std::string path = p_strPath;
  for (int hop = 0; hop < c_iMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return path;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
    if (length <= 0) {
      return path;
    }
    const std::string next(link, static_cast<size_t>(length));
    path = next.front() == '/' || path.find('/') == std::string::npos ? next : KTX_Path::Folder(path) + "/" + next;
  }
  errno = ELOOP;
  return {};
}

int32_t KTX_FileReplace::Write(const std::string &p_strPath, const void *p_pData, size_t p_szCount,
                               uint32_t p_u32Mode) {
  if (p_strPath.empty() || (p_pData == nullptr && p_szCount > 0)) {
    errno = EINVAL;
    return KTX_RC_INVALID_PARAMETER;
  }
  const std::string target = FinalTarget(p_strPath);
  if (target.empty()) {
    return KTX_RC_FILE_OPEN_FAILED;
  }
  const std::string folder = KTX_Path::Folder(target);
  // The name is made unique by the system, so two writers (or an attacker's
  // link planted at a guessable name) never share the temporary file.
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    KTX_LOG(KTX_ERROR, "File %s cannot be written: no temporary file beside it (%s)", p_strPath.c_str(),
            std::strerror(errno));
    return KTX_RC_FILE_OPEN_FAILED;
  }
  struct stat old {};
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777)
                                                       : (static_cast<mode_t>(p_u32Mode) & ~CreationMask());
  const char *step = "written";
  int32_t rc = ::fchmod(fd, mode) == 0 ? WriteAll(fd, static_cast<const uint8_t *>(p_pData), p_szCount)
                                       : KTX_RC_FILE_GENERIC_ERROR;
  if (rc == KTX_RC_OK && ::fsync(fd) != 0) {
    step = "flushed";
    rc = KTX_RC_FILE_GENERIC_ERROR;
  }
  const int error = errno;
  if (::close(fd) != 0 && rc == KTX_RC_OK) {
    rc = KTX_RC_FILE_GENERIC_ERROR;
  } else {
    errno = error;
  }
  if (rc == KTX_RC_OK && ::rename(temporary.c_str(), target.c_str()) != 0) {
    step = "put in place";
    rc = KTX_RC_FILE_GENERIC_ERROR;
  }
  if (rc != KTX_RC_OK) {
    const int why = errno;
    ::unlink(temporary.c_str());
    KTX_LOG(KTX_ERROR, "File %s cannot be %s (%s); it is left as it was", p_strPath.c_str(), step, std::strerror(why));
    errno = why;
    return rc;
  }
  if (FlushFolder(folder) != KTX_RC_OK) {
    KTX_LOG(KTX_ERROR, "File %s was replaced but its folder cannot be flushed (%s)", p_strPath.c_str(),
            std::strerror(errno));
    return KTX_RC_FILE_GENERIC_ERROR;
  }
  return KTX_RC_OK;
}

/*
 * Answers KTX_Path's questions on a POSIX system. The executable is read from the /proc/self/exe
 * link, and folders are cut at the last '/'. MakeFolders creates a chain of folders one prefix at
 * a time, then stats the full path to decide success.
 */
#include "runtime/Path.h"

#include "runtime/ReturnCode.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

std::string KTX_Path::ProgramPath() {
  char path[PATH_MAX];
  // readlink does not terminate its output, so the length it returns sizes the string.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string KTX_Path::ProgramDirectory() {
  const std::string exe = ProgramPath();
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

std::string KTX_Path::Folder(const std::string &p_strPath) {
  const size_t slash = p_strPath.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : p_strPath.substr(0, slash);
}

int32_t KTX_Path::MakeFolders(const std::string &p_strFolder, uint32_t p_u32Mode) {
  if (p_strFolder.empty()) {
    errno = ENOENT;
    return KTX_RC_FILE_OPEN_FAILED;
  }
  // The search starts at index 1 so that a leading '/' does not give an empty prefix: "/a/b" tries
  // "/a", then "/a/b".
  for (size_t slash = p_strFolder.find('/', 1);; slash = p_strFolder.find('/', slash + 1)) {
    const std::string partial = p_strFolder.substr(0, slash);
    // A folder that exists already (or a link to one) is passed; whatever else
    // stands in the way is found by the check at the end.
    if (mkdir(partial.c_str(), static_cast<mode_t>(p_u32Mode)) != 0 && errno != EEXIST && errno != EISDIR) {
      if (slash == std::string::npos) {
        return KTX_RC_FILE_OPEN_FAILED;
      }
    }
    if (slash == std::string::npos) {
      break;
    }
  }
  struct stat info {};
  if (stat(p_strFolder.c_str(), &info) != 0) {
    return KTX_RC_FILE_OPEN_FAILED;
  }
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return KTX_RC_FILE_OPEN_FAILED;
  }
  return KTX_RC_OK;
}

#pragma once
// Replacing a file the user keeps (a configuration, a picture, a log, the
// settings store) whole or not at all. The bytes go to a temporary file of a
// unique name in the target's own folder, are flushed to the disk, and the
// temporary file is then renamed over the target and the folder flushed, so
// a crash, a full disk or a failing write leaves either the old file or the new
// one, never a mixture, and no temporary file behind. A target that is a
// symbolic link keeps its link: the file it finally leads to is the one
// replaced (made when the link dangles).

#include <cstddef>
#include <cstdint>
#include <string>

class KTX_FileReplace {
public:
  // Writes p_szCount bytes as the new contents of p_strPath. A file that
  // existed keeps its permissions; a new one gets p_u32Mode less the process's
  // file creation mask, as open() would give it. KTX_RC_OK once
  // the new contents are on the disk; otherwise the old file is as it was and
  // the code says which step failed: KTX_RC_FILE_OPEN_FAILED (no temporary
  // file could be made beside it), KTX_RC_FILE_GENERIC_ERROR (writing,
  // flushing or renaming failed), KTX_RC_INVALID_PARAMETER. errno tells why.
  static int32_t Write(const std::string &p_strPath, const void *p_pData, size_t p_szCount,
                       uint32_t p_u32Mode = 0644);

  // The file p_strPath leads to: p_strPath itself unless it is a symbolic
  // link, else the end of its chain of links (relative links taken from the
  // link's own folder). "" with errno ELOOP for a chain that does not end.
  static std::string FinalTarget(const std::string &p_strPath);
};

#pragma once
// File-system paths the program needs in more than one place: where its own
// executable lies, the folder part of a path, and folders made on the way to a
// file.

#include <cstdint>
#include <string>

class KTX_Path {
public:
  // The program's own executable file, "" when the system does not say.
  static std::string ProgramPath();
  // The folder of the program's executable with a trailing '/' ("./" when unknown).
  static std::string ProgramDirectory();
  // Everything before the last '/' of a path: "/" for a file in the root, "." without a '/'.
  static std::string Folder(const std::string &p_strPath);
  // Makes p_strFolder and every missing folder above it with the permissions
  // p_u32Mode. KTX_RC_OK when the folder exists afterwards; otherwise
  // KTX_RC_FILE_OPEN_FAILED with errno saying why.
  static int32_t MakeFolders(const std::string &p_strFolder, uint32_t p_u32Mode = 0755);
};

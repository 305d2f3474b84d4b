#pragma once
// A configuration token file on disk (".ktxcfg"), read in either encoding and
// written in the one asked for. Every output replaces its file whole or not at
// all (KTX_FileReplace).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KTX_ConfigDevice;
class KTX_DateTime;

class CCliConfigFile {
public:
  // The file's bytes; KTX_RC_FILE_NOT_FOUND or KTX_RC_FILE_OPEN_FAILED.
  static int32_t ReadBytes(const std::string &p_strPath, std::vector<uint8_t> &p_rvu8Bytes);
  // FILE "-": standard output, which then carries the file alone.
  static bool IsStandardOutput(const std::string &p_strPath) { return p_strPath == "-"; }
  // Replaces the file with p_rvu8Bytes (a link to it stays a link); on failure
  // the file is as it was and the code is KTX_FileReplace's. The path "-" is
  // standard output.
  static int32_t WriteBytes(const std::string &p_strPath, const std::vector<uint8_t> &p_rvu8Bytes);

  // What to tell the user about a file Load or KTX_ConfigTokenFile::Decode refused with
  // p_i32Code: the codes of reading the file have hints of their own (an empty
  // text); any other code means its bytes are no configuration.
  static std::string RefusalHint(int32_t p_i32Code);

  static int32_t Load(const std::string &p_strPath, std::unique_ptr<KTX_ConfigDevice> &p_rpoRoot,
                      uint32_t *p_pu32Encoding, KTX_DateTime *p_poFileDate = nullptr);
  static int32_t Save(const std::string &p_strPath, KTX_ConfigDevice &p_roRoot, uint32_t p_u32Encoding,
                      const KTX_DateTime *p_poFileDate = nullptr);
};

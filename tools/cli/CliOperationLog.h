#pragma once
// The sensor's operation log (file 3) as the Operations Log page shows it: the
// file is a run of 8-bit texts, each ended by one NUL byte; an entry keeps at
// most its first 2000 characters, and bytes after the last NUL are no entry.

#include <cstdint>
#include <string>
#include <vector>

class CCliOperationLog {
public:
  static constexpr size_t c_uMaxEntryLength = 2000;
  static std::vector<std::string> Split(const uint8_t *p_pu8Data, size_t p_uSize);
};

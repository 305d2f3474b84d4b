/*
 * Splits a run of NUL-ended texts into entries; each keeps at most c_uMaxEntryLength characters,
 * and bytes after the last NUL are dropped.
 */
#include "CliOperationLog.h"

std::vector<std::string> CCliOperationLog::Split(const uint8_t *p_pu8Data, size_t p_uSize) {
  std::vector<std::string> entries;
  std::string entry;
  for (size_t i = 0; i < p_uSize; ++i) {
    const uint8_t byte = p_pu8Data[i];
    if (byte == 0) {
      entries.push_back(entry);
      entry.clear();
    } else if (entry.size() < c_uMaxEntryLength) {
      entry.push_back(static_cast<char>(byte));
    }
  }
  return entries;
}

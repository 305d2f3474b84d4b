/*
 * Keeps the entries in a deque. Load splits the stored log file at its NUL bytes; Add trims the
 * deque to the latest c_szMaxEntries and rewrites the whole file from Bytes.
 */
#include "sensor-sim/SimOperationLog.h"

void KTX_SimOperationLog::Load(const KTX_SimStateStore &p_roStore) {
  if (!p_roStore.IsOpen()) {
    return;
  }
  std::vector<uint8_t> log;
  p_roStore.Load(KTX_SimStateStore::c_szLogFile, log);
  size_t begin = 0;
  // Bytes after the last NUL make no entry and are dropped: stored "a\0b\0c" loads "a" and "b".
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == 0) {
      c_dqEntries.emplace_back(reinterpret_cast<const char *>(log.data() + begin), i - begin);
      begin = i + 1;
    }
  }
}

void KTX_SimOperationLog::Add(std::string p_strEntry, const KTX_SimStateStore &p_roStore) {
  c_dqEntries.push_back(std::move(p_strEntry));
  while (c_dqEntries.size() > c_szMaxEntries) {
    c_dqEntries.pop_front();
  }
  if (p_roStore.IsOpen()) {
    p_roStore.Save(KTX_SimStateStore::c_szLogFile, Bytes());
  }
}

std::vector<uint8_t> KTX_SimOperationLog::Bytes() const {
  std::vector<uint8_t> bytes;
  for (const std::string &entry : c_dqEntries) {
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    bytes.push_back(0);
  }
  return bytes;
}

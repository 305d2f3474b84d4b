#pragma once
// A sensor's operation log: dated entries ("YYYY MM DD HH:MM:SS text"), the
// latest 500 kept, kept in the sensor's state folder when it has one, and
// handed out as file 3: the entries, each ending in one NUL byte.

#include "sensor-sim/SimStateStore.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class KTX_SimOperationLog {
public:
  static constexpr size_t c_szMaxEntries = 500;

  // Takes the entries kept in the store (none when it is not open).
  void Load(const KTX_SimStateStore &p_roStore);
  // Adds an entry and keeps the log in the store when it is open.
  void Add(std::string p_strEntry, const KTX_SimStateStore &p_roStore);
  // The log as file 3 holds it.
  std::vector<uint8_t> Bytes() const;
  const std::deque<std::string> &Entries() const { return c_dqEntries; }

private:
  std::deque<std::string> c_dqEntries;
};

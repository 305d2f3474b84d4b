/*
 * Builds a message for the user from an operation outcome by appending sentences, each ending in a
 * space. The order is fixed: flash errors, the state of the stored configuration, where the sensor
 * runs, and whether the commit was sent.
 */
#include "operations/OperationOutcome.h"

#include <cstdio>

std::string KTX_DescribeOutcome(const KTX_OperationOutcome &p_roOutcome, const char *p_szBringBack) {
  std::string text;
  char line[256];
  if (p_roOutcome.u32FlashErrors != 0) {
    std::snprintf(line, sizeof line, "The sensor reported %u flash errors. ", p_roOutcome.u32FlashErrors);
    text += line;
  }
  // The mode splits into a base (all bits above the low byte) and a low-byte variant. 769 gives
  // base 768 and variant 1, which adds the no-configuration sentence. Bases other than 768 and
  // 1024 add nothing.
  const uint32_t programMode = p_roOutcome.u32FinalMode & ~0xFFu;
  if (p_roOutcome.bConfigurationWritten && (programMode == 768u || programMode == 1024u)) {
    switch (p_roOutcome.u32FinalMode & 0xFFu) {
    case 1:
      text += "After its reboot the sensor has no configuration stored. ";
      break;
    case 2:
      text += "After its reboot the sensor's stored configuration fails its CRC check. ";
      break;
    case 3:
      text += "After its reboot the sensor cannot read its stored configuration. ";
      break;
    default:
      break;
    }
  }
  if (p_roOutcome.i32Place == KTX_SENSOR_PLACE_NORMAL_PROGRAM) {
    text += "The sensor runs its normal program again. ";
  } else if (p_roOutcome.i32Place == KTX_SENSOR_PLACE_OUT_OF_NORMAL_PROGRAM) {
    // The sentence is cut at 256 bytes, including a long p_szBringBack. A null p_szBringBack is
    // replaced by "reboot it".
    std::snprintf(line, sizeof line,
                  "The sensor may still run its boot loader or flash-writing program and detects nothing until it "
                  "is rebooted into its normal program (%s). ",
                  p_szBringBack != nullptr ? p_szBringBack : "reboot it");
    text += line;
  }
  if (p_roOutcome.bFlashCommitSent) {
    text += "The flash commit had been sent: the sensor may hold the new data. ";
  }
  // Drops the trailing space of the last sentence; an empty text stays empty.
  if (!text.empty()) {
    text.pop_back();
  }
  return text;
}

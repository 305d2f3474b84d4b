/*
 * Turns coded program ids, program modes and hardware models into display names. Each value is
 * looked up in a fixed table of value–text pairs. A value missing from its table falls back to an
 * "Unknown ... (n)" text built with snprintf.
 */
#include "operations/DeviceValueTexts.h"

#include <cstdio>

namespace {

struct ValueName {
  int32_t i32Value;
  const char *szText;
};

const ValueName c_aoProgramIds[] = {{0, "Unknown"}, {1, "Boot Loader"}, {2, "Burn In"}, {3, "Normal"}};

// Modes group in blocks of 256: 256–267 are boot-loader variants, 512–516 burn-in and loopback,
// 768–771 normal, and 1024–1027 flash writer. The low byte picks the variant.
const ValueName c_aoProgramModes[] = {
    {0, "Unknown"},
    {256, "Boot Loader"},
    {257, "Boot Loader (Software Controlled Reboot)"},
    {258, "Boot Loader (Double Power Cycle)"},
    {259, "Boot Loader (Bad RTC)"},
    {260, "Boot Loader (Bad Time)"},
    {261, "Boot Loader (SRAM Corrupted)"},
    {262, "Boot Loader (No Program Found)"},
    {263, "Boot Loader (CRC Failure)"},
    {264, "Boot Loader (Program Corrupted)"},
    {265, "Boot Loader (Program Disabled)"},
    {266, "Boot Loader (Invalid Application ID)"},
    {267, "BootLoader (Invalid Program Length)"},
    {512, "Burn In"},
    {513, "Video Loopback (No Camera)"},
    {514, "Video Loopback (Left Camera)"},
    {515, "Video Loopback (Right Camera)"},
    {516, "Video Loopback (Interlaced Cameras)"},
    {768, "Normal"},
    {769, "Normal (No Configuration)"},
    {770, "Normal (Configuration CRC Failure)"},
    {771, "Normal (Configuration Corrupted)"},
    {1024, "Flash Writer"},
    {1025, "Flash Writer (No Configuration)"},
    {1026, "Flash Writer (Configuration CRC Failure)"},
    {1027, "Flash Writer (Configuration Corrupted)"},
};

const ValueName c_aoHardwareModels[] = {
    {1, "Pedestrian Waiting Area"}, {2, "Pedestrian On-Crossing"}, {3, "Vehicle Call"}};

// Formats into a 128-byte buffer, so longer output is cut short by snprintf. p_i32B is always
// passed, and a format with a single %d ignores it.
std::string Formatted(const char *p_szFormat, int32_t p_i32A, int32_t p_i32B = 0) {
  char text[128];
  std::snprintf(text, sizeof text, p_szFormat, static_cast<int>(p_i32A), static_cast<int>(p_i32B));
  return text;
}

// Searches linearly and returns the first match. An unlisted value such as program id 7 yields
// "Unknown Program Id (7)".
template <size_t N>
std::string Named(const ValueName (&p_raoTable)[N], int32_t p_i32Value, const char *p_szUnknownFormat) {
  for (const ValueName &entry : p_raoTable) {
    if (entry.i32Value == p_i32Value) {
      return entry.szText;
    }
  }
  return Formatted(p_szUnknownFormat, p_i32Value);
}

} // namespace

std::string KTX_DeviceValueTexts::ProgramId(int32_t p_i32Id) {
  return Named(c_aoProgramIds, p_i32Id, "Unknown Program Id (%d)");
}

std::string KTX_DeviceValueTexts::ProgramMode(int32_t p_i32Mode) {
  return Named(c_aoProgramModes, p_i32Mode, "Unknown Program Mode (%d)");
}

std::string KTX_DeviceValueTexts::HardwareModel(int32_t p_i32Model) {
  return Named(c_aoHardwareModels, p_i32Model, "Unknown Hardware Model (%d)");
}

std::string KTX_DeviceValueTexts::ValueText(int32_t p_i32Kind, int32_t p_i32Value) {
  switch (p_i32Kind) {
  case PROGRAM_ID:
    return ProgramId(p_i32Value);
  case PROGRAM_MODE:
    return ProgramMode(p_i32Value);
  case HARDWARE_MODEL:
    return HardwareModel(p_i32Value);
  default:
    // Both numbers are printed: kind 5 with value 9 gives "Unknown Type (5), Unknown Value (9)".
    return Formatted("Unknown Type (%d), Unknown Value (%d)", p_i32Kind, p_i32Value);
  }
}

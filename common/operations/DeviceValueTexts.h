#pragma once
// The names a sensor's coded values are shown by: its program id, program
// mode and hardware model, as the Front Panel page, the Select Device list and
// the command line print them. A value without a name is shown as
// "Unknown ... (n)" with its number.

#include <cstdint>
#include <string>

class KTX_DeviceValueTexts {
public:
  // What ValueText's p_i32Kind selects.
  enum Kind : int32_t {
    PROGRAM_ID = 0,
    PROGRAM_MODE = 1,
    HARDWARE_MODEL = 2,
  };

  static std::string ProgramId(int32_t p_i32Id);
  static std::string ProgramMode(int32_t p_i32Mode);
  static std::string HardwareModel(int32_t p_i32Model);
  // One of the above by kind; "Unknown Type (k), Unknown Value (v)" for another kind.
  static std::string ValueText(int32_t p_i32Kind, int32_t p_i32Value);
};

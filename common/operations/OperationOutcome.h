#pragma once
// What an operation that may reboot a sensor out of its normal program leaves
// behind besides its result: where the sensor was left, and whether the
// sensor may already hold what was being written.

#include <cstdint>

enum KTX_SensorPlace : int32_t {
  // The operation never took the sensor out of its normal program.
  KTX_SENSOR_PLACE_UNMOVED = 0,
  // The sensor runs its normal program again (brought back, or rebooted into it at the end).
  KTX_SENSOR_PLACE_NORMAL_PROGRAM = 1,
  // The sensor may still run its boot loader or flash-writing program: the way
  // back failed or was skipped by a second abort.
  KTX_SENSOR_PLACE_OUT_OF_NORMAL_PROGRAM = 2,
};

struct KTX_OperationOutcome {
  int32_t i32Place = KTX_SENSOR_PLACE_UNMOVED;
  // The flash commit went out: the sensor may hold the new data even though the operation failed.
  bool bFlashCommitSent = false;
  // The error count of the sensor's last flash answer.
  uint32_t u32FlashErrors = 0;
  // The program mode read after the final reboot; 0 when there was none.
  uint32_t u32FinalMode = 0;
  // The operation wrote the sensor's configuration: the state of its stored
  // configuration in that mode is the sensor's verdict on what was written.
  bool bConfigurationWritten = false;
};

#include <string>

// Sentences for the user on how an operation that failed or was stopped left
// the sensor: what the sensor reported (flash errors, the state of its stored
// configuration after the reboot), where it runs now and how to bring it back
// (p_szBringBack, the command or control that reboots it), and whether it may
// hold the new data. Empty when there is nothing to say.
std::string KTX_DescribeOutcome(const KTX_OperationOutcome &p_roOutcome, const char *p_szBringBack);

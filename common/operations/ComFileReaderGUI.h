#pragma once
// Page-level file read: a snapshot (file 2, with its JPEG quality), the
// operation log (3) or the configuration (4) read into the owned buffer.

#include "operations/ComFileBaseGUI.h"

#include <cstdint>

enum KTX_ComFileReaderGUIState : int32_t {
  KTX_CFRG_STATE_OPENING = 1537,
  KTX_CFRG_STATE_READING = 1538,
  KTX_CFRG_STATE_CLOSING = 1539,
  KTX_CFRG_STATE_DONE = 1540,
};

class KTX_ComFileReaderGUI : public KTX_ComFileBaseGUI {
public:
  int32_t FinishedState() const override { return KTX_CFRG_STATE_DONE; }
  static constexpr uint32_t c_u32FileSnapshot = 2;
  static constexpr uint32_t c_u32FileLog = 3;
  static constexpr uint32_t c_u32FileConfig = 4;
  static constexpr int32_t c_i32DefaultQuality = 50;

  // What one notification of a reader tells the page that started it.
  enum class EReport {
    Failed,   // the read ended with an error (the result is the code)
    Aborted,  // stopped by the user: nothing was read
    UnderWay, // opening or transferring: the reader's progress moved
    Done,     // finished: the buffer holds the file
    Other,    // a step of no interest to the page (closing, a way back)
  };
  static EReport Report(int32_t p_i32State, int32_t p_i32Result);

  // p_pi32Options: an optional pair; (8, q) asks for JPEG quality q.
  KTX_ComFileReaderGUI(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_DeviceState *p_poDevice,
                       const int32_t *p_pi32Options);

  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;

protected:
  // Files 2, 3 and 4.
  bool SupportsFile(uint32_t p_u32FileId) const override;
  // A snapshot reader with its quality for file 2, a plain reader otherwise.
  KTX_StateMachine *NewWorker(KTX_Channel *p_poChannel, const KTX_DeviceAddress &p_roAddress) override;

private:
  bool c_bHasOptions;
  int32_t c_ai32Options[2];
};

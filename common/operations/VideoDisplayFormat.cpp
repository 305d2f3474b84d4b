/*
 * Encodes the display format as a flat list of unsigned integers and writes it into a request.
 * GetValues builds two blocks, display 1 then display 2, from the same camera, statistics and
 * overlay fields; only the analog or stream part differs. PutInto writes the item number, then
 * each value in order.
 */
#include "operations/VideoDisplayFormat.h"

#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

std::vector<uint32_t> KTX_VideoDisplayFormat::GetValues() const {
  std::vector<uint32_t> values;
  // A negative field wraps to a large unsigned value here.
  auto put = [&values](int64_t p_i64Value) { values.push_back(static_cast<uint32_t>(p_i64Value)); };
  for (int32_t display = 1; display <= 2; ++display) {
    put(display);
    put(17);
    if (display == 1) {
      put(i32AnalogFormat == 1 ? 16 : (i32AnalogFormat == 3 ? 17 : 0));
      put(8);
      put(260);
    } else {
      put(33);
      put(8);
      // Packs the ratio into one value: the default {1, 4} gives 1*256+4 = 260.
      put(ai32StreamRatio[0] * 256 + ai32StreamRatio[1]);
      put(48);
      put(i32StreamFrameLimit);
      put(49);
      put(i32StreamRate);
    }
    if (i32Statistics != 0) {
      put(9);
      put(i32Statistics);
    }
    put(16);
    if (i32Camera == 1 || i32Camera == 2) {
      put(17);
      put(22);
      // This runs once per display, so an unknown resolution logs its warning twice and falls back
      // to code 2, as for QVGA.
      switch (i32Resolution) {
      case 3:
        put(1);
        break;
      case 6:
        put(4);
        break;
      case 5:
        put(2);
        break;
      default:
        KTX_LOG(KTX_WARNING, "SensorWizard - Unknown video resolution %d; using QVGA", static_cast<int>(i32Resolution));
        put(2);
        break;
      }
    } else if (i32Camera == 3) {
      put(2);
    }
    put(20);
    if (i32Camera == 1) {
      put(40);
      put(3);
    } else if (i32Camera == 2) {
      put(40);
      put(4);
    } else if (i32Camera == 3) {
      for (int32_t value : {40, 3, 21, 20, 40, 4}) {
        put(value);
      }
    }
    if ((i32OverlayFlags & 1) != 0) {
      put(43);
      put(1);
    }
    if ((i32OverlayFlags & 2) != 0) {
      put(42);
      put(1);
    }
    put(21);
    put(0);
  }
  return values;
}

int32_t KTX_VideoDisplayFormat::PutInto(KTX_MessageSupervisor *p_poRequest) const {
  int32_t rc = p_poRequest->PutUint16(KTX_SMIS_VIDEO_DISPLAY_FORMAT);
  // The loop still walks every value but stops putting once rc is not OK.
  for (uint32_t value : GetValues()) {
    if (rc == KTX_RC_OK) {
      rc = p_poRequest->PutPackedUint32(value);
    }
  }
  return rc;
}

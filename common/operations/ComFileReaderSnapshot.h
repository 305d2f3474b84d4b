#pragma once
// A file reader whose open request carries two snapshot options (the second is
// the JPEG quality).

#include "operations/ComFileReader.h"

class KTX_ComFileReaderSnapshot : public KTX_ComFileReader {
public:
  KTX_ComFileReaderSnapshot(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_Channel *p_poChannel,
                            const KTX_DeviceAddress *p_poAddress);

  void SetOptions(uint32_t p_u32First, uint32_t p_u32Second) {
    c_u32Option1 = p_u32First;
    c_u32Option2 = p_u32Second;
  }

protected:
  int32_t PutOpenOptions(KTX_MessageSupervisor &p_roRequest) override;

private:
  uint32_t c_u32Option1;
  uint32_t c_u32Option2;
};

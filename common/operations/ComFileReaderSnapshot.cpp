/*
 * Appends the two snapshot option words after the reader's common open fields, the second only
 * when the first was written.
 */
#include "operations/ComFileReaderSnapshot.h"

#include "link/MessageSupervisor.h"
#include "runtime/ReturnCode.h"

KTX_ComFileReaderSnapshot::KTX_ComFileReaderSnapshot(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer,
                                                     KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress)
    : KTX_ComFileReader(p_u32FileId, p_poBuffer, p_poChannel, p_poAddress), c_u32Option1(0), c_u32Option2(0) {}

int32_t KTX_ComFileReaderSnapshot::PutOpenOptions(KTX_MessageSupervisor &p_roRequest) {
  int32_t rc = p_roRequest.PutUint32(c_u32Option1);
  if (rc == KTX_RC_OK) rc = p_roRequest.PutUint32(c_u32Option2);
  return rc;
}

/*
 * Passes camera rendering and stacked JPEG encoding straight to the sample scene with the waiting
 * area as the scene. Sizes, quality and encoder failures are handled there.
 */
#include "sensor-sim/SimSnapshot.h"

void KTX_SimSnapshot::RenderCamera(int32_t p_i32Camera, int32_t p_i32Width, int32_t p_i32Height, uint32_t p_u32Frame,
                                   uint8_t *p_pu8Rgb) {
  KTX_SampleScene::RenderCamera(KTX_SampleScene::WAITING_AREA, p_i32Camera, p_i32Width, p_i32Height, p_u32Frame,
                                p_pu8Rgb);
}

int32_t KTX_SimSnapshot::Encode(int32_t p_i32Width, int32_t p_i32Height, uint32_t p_u32Frame, int32_t p_i32Quality,
                                std::vector<uint8_t> &p_rvu8Jpeg) {
  return KTX_SampleScene::EncodeStacked(KTX_SampleScene::WAITING_AREA, p_i32Width, p_i32Height, p_u32Frame,
                                        p_i32Quality, p_rvu8Jpeg);
}

// tarnvel-scene-gen: writes the sample snapshots that the build compiles into
// the programs: IDR_WAITING_AREA_<n>.jpg and IDR_ON_CROSSING_<n>.jpg, stacked
// stereo frames (left camera above right) rendered by KTX_SampleScene.
//
//   tarnvel-scene-gen <output folder>

#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  // Exactly one argument, the output folder, is accepted; any other count is a usage error with
  // exit status 2, kept apart from status 1 for a failed encoding or write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnvel-scene-gen <output folder>\n");
    return 2;
  }
  const struct {
    KTX_SampleScene::Kind eKind;
    const char *szName;
  } c_aoScenes[] = {{KTX_SampleScene::WAITING_AREA, "IDR_WAITING_AREA_"},
                    {KTX_SampleScene::ON_CROSSING, "IDR_ON_CROSSING_"}};
  for (const auto &roScene : c_aoScenes) {
    // Files are numbered from 1 while the index passed to EncodeStacked starts at 0, so
    // IDR_WAITING_AREA_1.jpg holds index 0 and the last file holds index c_i32SampleCount - 1.
    for (int32_t n = 1; n <= KTX_SampleScene::c_i32SampleCount; ++n) {
      std::vector<uint8_t> jpeg;
      const int32_t rc = KTX_SampleScene::EncodeStacked(roScene.eKind, KTX_SampleScene::c_i32SampleWidth,
                                                        KTX_SampleScene::c_i32SampleHeight, static_cast<uint32_t>(n - 1),
                                                        KTX_SampleScene::c_i32SampleQuality, jpeg);
      if (rc != KTX_RC_OK) {
        std::fprintf(stderr, "tarnvel-scene-gen: encoding %s%d failed: %s\n", roScene.szName, n,
                     GetReturnCodeText(rc));
        return 1;
      }
      const std::string path = std::string(argv[1]) + "/" + roScene.szName + std::to_string(n) + ".jpg";
      FILE *file = std::fopen(path.c_str(), "wb");
      // Short-circuit chain: a failed open, a short write or a failed close all end with the same
      // message and exit status 1; the first failure stops the whole run.
      if (file == nullptr || std::fwrite(jpeg.data(), 1, jpeg.size(), file) != jpeg.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "tarnvel-scene-gen: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}

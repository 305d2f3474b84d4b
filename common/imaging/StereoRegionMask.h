#pragma once
// Rasterises the detection regions into the region mask: 255 inside a
// region, 0 elsewhere; regions with the "excluded" output are cut out again
// after all regions were filled.

class KTX_ConfigDetection;
class KTX_StereoPlanes;

class KTX_StereoRegionMask {
public:
  explicit KTX_StereoRegionMask(KTX_StereoPlanes &p_roPlanes) : c_roPlanes(p_roPlanes) {}

  // The region mask of the detectors' regions; all 0 without a detection.
  void Build(const KTX_ConfigDetection *p_poDetection);

private:
  KTX_StereoPlanes &c_roPlanes;
};

// Field-by-field differences of two configurations, whatever encoding they
// were read from.

#include "ConfigTestSupport.h"

#include "config/ConfigDiff.h"
#include "config/ConfigDetection.h"
#include "config/ConfigSensor.h"
#include "config/Detector.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// Builds a full configuration tree, copies it by writing it to a file in one encoding and reading
// that file back, then changes either tree and checks the differences that KTX_ConfigDiff::Compare
// lists. CopyThrough does the round trip. DiffCase holds the encoding and the change for each
// side. Describe renders the differences as one text per case, so a whole list is compared in one
// expectation. Each case's name doubles as its test name.
std::unique_ptr<KTX_ConfigDevice> CopyThrough(KTX_ConfigDevice &p_roTree, uint32_t p_u32Encoding) {
  int32_t rc = KTX_RC_OK;
  std::unique_ptr<KTX_Config> copy = ReadFile(WriteFile(p_roTree, p_u32Encoding), &rc);
  // EXPECT rather than ASSERT, because gtest's fatal assertions compile only in functions
  // returning void; after a failed read the null check below or the caller's ASSERT_NE stops the
  // test.
  EXPECT_EQ(rc, KTX_RC_OK);
  auto *device = dynamic_cast<KTX_ConfigDevice *>(copy.get());
  if (device == nullptr) return nullptr;
  // Ownership moves from the base pointer to the returned one; without release both would delete
  // the same object.
  copy.release();
  return std::unique_ptr<KTX_ConfigDevice>(device);
}

std::string Describe(const std::vector<KTX_ConfigDifference> &p_rvoDifferences) {
  std::ostringstream out;
  for (const KTX_ConfigDifference &d : p_rvoDifferences) {
    // The kind picks one character of "+-~": added is index 0, removed 1, any other kind 2. A
    // delay changed from 1500 to 7000 thus prints as "~ <path>: '1500' -> '7000'".
    out << "+-~"[d.eKind == KTX_ConfigDifference::c_eAdded ? 0 : d.eKind == KTX_ConfigDifference::c_eRemoved ? 1 : 2]
        << ' ' << d.strPath << ": '" << d.strFirst << "' -> '" << d.strSecond << "'\n";
  }
  return out.str();
}

KTX_Detector &DetectorOf(KTX_ConfigDevice &p_roTree) {
  return *p_roTree.GetSensor().GetDetection().GetDetector(0);
}

using Change = std::function<void(KTX_ConfigDevice &)>;
void Same(KTX_ConfigDevice &) {}

struct DiffCase {
  const char *szName;
  uint32_t u32Encoding;  // of the second configuration's file
  Change fnFirst;
  Change fnSecond;
  std::string strExpected;
};

// gtest finds this through argument lookup, so a failing case prints as its name instead of its
// raw bytes.
void PrintTo(const DiffCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class ConfigDiffCases : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ConfigDiffCases, ListEachChangedValueByItsPath) {
  const DiffCase &c = GetParam();
  std::unique_ptr<KTX_ConfigDevice> first = MakeFullTree();
  // The network option has no keyword in the text form: a tree that is to
  // survive it holds the option's default.
  first->GetCommunications().SetNetworkOption(0);
  // The copy is taken before either change, so the trees differ only by what a case changes and by
  // what the encoding cannot carry.
  std::unique_ptr<KTX_ConfigDevice> second = CopyThrough(*first, c.u32Encoding);
  ASSERT_NE(second, nullptr);
  c.fnFirst(*first);
  c.fnSecond(*second);
  std::vector<KTX_ConfigDifference> differences;
  ASSERT_EQ(KTX_ConfigDiff::Compare(*first, *second, differences), KTX_RC_OK);
  EXPECT_EQ(Describe(differences), c.strExpected);
}

// In RegionAdded, region 4 is deleted from the first tree, so it, its points and its edge appear
// as added in the second, with empty first values.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ConfigDiffCases,
    ::testing::Values(
        DiffCase{"EqualThroughBinary", kBinary, Same, Same, ""},
        DiffCase{"EqualThroughText", kText, Same, Same, ""},
        DiffCase{"OneValueChanged", kText, Same,
                 [](KTX_ConfigDevice &t) { t.GetSensor().GetDetection().SetDelay(7000); },
                 "~ Device 0/Sensor 0/Detection 0/TurnOnDelayCallThreshMS: '1500' -> '7000'\n"},
        DiffCase{"TheTextFormCannotCarryTheNetworkOption", kText,
                 [](KTX_ConfigDevice &t) { t.GetCommunications().SetNetworkOption(3); }, Same,
                 "~ Device 0/Communications 0/NetworkOption: '3' -> '0'\n"},
        DiffCase{"RepeatedNamesByOccurrence", kBinary, Same,
                 [](KTX_ConfigDevice &t) { SetWide(*t.GetDescription(3), u"Kerb"); },
                 "~ Device 0/Description[3]: 'Back\\\\slash' -> 'Kerb'\n"},
        DiffCase{"RegionAdded", kBinary, [](KTX_ConfigDevice &t) { EXPECT_EQ(DetectorOf(t).DeleteRegion(4), KTX_RC_OK); },
                 Same,
                 "+ Device 0/Sensor 0/Detection 0/DetectorPedExtend 0/DetectorBase/DetectorRegion 4: '' -> ''\n"
                 "+ Device 0/Sensor 0/Detection 0/DetectorPedExtend 0/DetectorBase/DetectorRegion 4/DetectorRegionPoints: '' -> '490 20 580 30 590 200 495 210 590 200 490 20 580 30 495 210'\n"
                 "+ Device 0/Sensor 0/Detection 0/DetectorPedExtend 0/DetectorBase/DetectorRegion 4/DetectorRegionEdge 2: '' -> ''\n"
                 "+ Device 0/Sensor 0/Detection 0/DetectorPedExtend 0/DetectorBase/DetectorRegion 4/DetectorRegionEdge 2/DetectorRegionEdgePin: '' -> '0'\n"}),
    [](const ::testing::TestParamInfo<DiffCase> &p_roInfo) { return std::string(p_roInfo.param.szName); });

} // namespace

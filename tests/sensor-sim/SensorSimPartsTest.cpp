// The emulator's pieces on their own: the stereo snapshot, the software files it
// makes, its command line, its traffic log, its memory of answers and its text
// decoding.

#include "sensor-sim/SimOptions.h"
#include "sensor-sim/SimReplyCache.h"
#include "sensor-sim/SimSnapshot.h"
#include "sensor-sim/SimSoftwareImage.h"
#include "sensor-sim/SimTrafficLog.h"
#include "sensor-sim/SimUtf8.h"

#include "link/ProtocolSupervisorMaster.h"

#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// The horizontal shift of the right picture that best matches a block of the
// left picture around (x, y), by the sum of absolute differences.
int BestShift(const std::vector<uint8_t> &p_rvu8Left, const std::vector<uint8_t> &p_rvu8Right, int p_iWidth, int p_iX,
              int p_iY) {
  // The shift starts at 0 and moves only when a strictly cheaper one is found, so on a tie the
  // smallest shift wins.
  int best = 0;
  long bestCost = LONG_MAX;
  // Shifts 0 to 39 are tried and no index is checked. The caller must keep p_iX - 6 - 39 at or
  // above 0 and rows p_iY - 4 to p_iY + 4 inside the picture. At x = 200 the leftmost
  // right-picture column read is 155.
  for (int d = 0; d < 40; ++d) {
    long cost = 0;
    for (int y = p_iY - 4; y <= p_iY + 4; ++y) {
      for (int x = p_iX - 6; x <= p_iX + 6; ++x) {
        for (int c = 0; c < 3; ++c) {
          // The cost sums the absolute differences of a block 9 rows high and 13 columns wide,
          // over three channels (351 terms). The right picture is read d columns further left than
          // the left picture.
          cost += std::abs(p_rvu8Left[(static_cast<size_t>(y) * p_iWidth + x) * 3 + c] -
                           p_rvu8Right[(static_cast<size_t>(y) * p_iWidth + x - d) * 3 + c]);
        }
      }
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = d;
    }
  }
  return best;
}

// Both cameras are rendered at 320 by 240 into RGB buffers of three bytes per pixel.
TEST(SimSnapshot, HalvesDifferByADisparityThatGrowsTowardsTheCameras) {
  const int width = 320;
  const int height = 240;
  std::vector<uint8_t> left(static_cast<size_t>(width) * height * 3);
  std::vector<uint8_t> right(left.size());
  KTX_SimSnapshot::RenderCamera(0, width, height, 0, left.data());
  KTX_SimSnapshot::RenderCamera(1, width, height, 0, right.data());
  // Identical halves would make every shift 0 and hide the geometry checked below.
  ASSERT_NE(left, right);
  // Road near the bottom is closer than road higher up the picture.
  const int nearShift = BestShift(left, right, width, 200, 225);
  // Row 130 lies higher in the picture than row 225, so the road there is farther away and its
  // disparity smaller.
  const int farShift = BestShift(left, right, width, 200, 130);
  EXPECT_GT(farShift, 0);
  // The near rows must beat the far rows by more than two pixels, not just by rounding noise.
  EXPECT_GT(nearShift, farShift + 2);
  // What the geometry predicts for the bottom row: f·B/Z along the optical axis.
  // A row spans the angle of c_f64PixelAspect columns (the picture is a field).
  const double tilt = KTX_SimSnapshot::c_f64TiltDegrees * 3.14159265358979 / 180.0;
  const double focal = KTX_SimSnapshot::c_f64FocalPerWidth * width;
  // A row spans c_f64PixelAspect times the angle of a column, so the vertical focal length is the
  // column focal length divided by that ratio.
  const double rowFocal = focal / KTX_SimSnapshot::c_f64PixelAspect;
  // Row 225 is 105.5 rows below the centre row (239 / 2 = 119.5), and its ray points down by the
  // tilt plus that row's own angle.
  const double angle = tilt + std::atan((225 - (height - 1) / 2.0) / rowFocal);
  // The camera height divided by the sine gives the distance along the ray to the road.
  // Multiplying by the cosine of the angle from the optical axis projects it onto that axis,
  // giving Z.
  const double depth = KTX_SimSnapshot::c_f64Height / std::sin(angle) * std::cos(angle - tilt);
  // Disparity is f·B/Z in pixels, and the block match may miss it by up to 1.5 pixels.
  EXPECT_NEAR(nearShift, focal * KTX_SimSnapshot::c_f64Baseline / depth, 1.5);
}

TEST(SimSnapshot, EncodesTheStackedFrameAtTheAskedQuality) {
  std::vector<uint8_t> low;
  std::vector<uint8_t> high;
  // Both frames have the same size and the same third argument, so only the quality differs.
  ASSERT_EQ(KTX_SimSnapshot::Encode(160, 120, 3, 20, low), KTX_RC_OK);
  ASSERT_EQ(KTX_SimSnapshot::Encode(160, 120, 3, 95, high), KTX_RC_OK);
  // A lower quality must give fewer JPEG bytes.
  EXPECT_LT(low.size(), high.size());
  tjhandle handle = tjInitDecompress();
  // The decoded frame is 240 rows high because the two 120-row camera pictures are stacked.
  std::vector<uint8_t> pixels(160 * 240 * 3);
  // Pitch 0 lets TurboJPEG use width times three bytes per row, and TJPF_RGB matches the byte
  // order of RenderCamera.
  ASSERT_EQ(tjDecompress2(handle, high.data(), static_cast<unsigned long>(high.size()), pixels.data(), 160, 0, 240,
                          TJPF_RGB, 0),
            0);
  tjDestroy(handle);
  // The top half is the left camera's picture.
  std::vector<uint8_t> left(160 * 120 * 3);
  // The reference is rendered with the same size and the same fourth argument as the encoded
  // frame.
  KTX_SimSnapshot::RenderCamera(0, 160, 120, 3, left.data());
  long difference = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    difference += std::abs(left[i] - pixels[i]);
  }
  // The mean absolute difference per byte must stay under 12, which allows for JPEG loss but not
  // for a wrong or missing picture.
  EXPECT_LT(difference / static_cast<long>(left.size()), 12);
  // This combination of arguments must be refused with KTX_RC_INVALID_PARAMETER.
  EXPECT_EQ(KTX_SimSnapshot::Encode(8, 8, 0, 50, low), KTX_RC_INVALID_PARAMETER);
}

TEST(SimSoftwareImage, SoftwareFileCarriesTheHeaderFieldsAndTheImageRecord) {
  const KTX_Version version(2, 4, 9, "b", KTX_DateTime(2019, 5, 6, 7, 8, 9));
  const std::vector<uint8_t> body(100, 0x33);
  const std::vector<uint8_t> file = KTX_SimSoftwareImage::BuildSoftwareFile(1, version, body);
  // A 118-byte header, a 32-byte image record and the 100-byte body make 250 bytes.
  ASSERT_EQ(file.size(), 118u + 32u + 100u);
  auto le32 = [&](size_t p_szAt) {
    // The top byte is cast to uint32_t before the shift by 24, so a byte of 0x80 or more is not
    // shifted into the sign bit of an int.
    return file[p_szAt] | (file[p_szAt + 1] << 8) | (file[p_szAt + 2] << 16) | (static_cast<uint32_t>(file[p_szAt + 3]) << 24);
  };
  EXPECT_EQ(le32(12), KTX_SimSoftwareImage::LoadAddress(1));
  EXPECT_EQ(le32(28), 1u);
  KTX_Version header;
  // The header's version text starts at offset 80 and is read as 37 bytes, ending just before the
  // record at 118.
  ASSERT_EQ(header.FromText(reinterpret_cast<const char *>(file.data() + 80), 37), KTX_RC_OK);
  // The header holds the normalized version, yet it must still display exactly as the given
  // version.
  EXPECT_EQ(header, KTX_SimSoftwareImage::Normalize(version));
  EXPECT_EQ(header.GetDisplay(), version.GetDisplay());
  uint32_t program = 0;
  KTX_Version record;
  // The record starts right after the header, and 132 bytes cover the 32-byte record plus the
  // body.
  ASSERT_EQ(KTX_SimSoftwareImage::ReadRecord(file.data() + 118, 132, &program, &record), KTX_RC_OK);
  EXPECT_EQ(program, 1u);
  // The record holds the version exactly as the header's text gives it back.
  EXPECT_EQ(record, header);
  struct Case {
    const char *szWhat;
    size_t szAt;
    uint8_t u8Value;
  };
  // Each case overwrites one byte of the record with a value that makes it invalid.
  const Case broken[] = {{"magic", 0, 'X'}, {"program id", 8, 4}, {"pad", 27, 1}, {"length", 28, 0x99}};
  for (const Case &c : broken) {
    // A fresh copy is taken for each case, so only one fault is present at a time.
    std::vector<uint8_t> image(file.begin() + 118, file.end());
    image[c.szAt] = c.u8Value;
    // Null output pointers are passed because only the verdict is checked here.
    EXPECT_EQ(KTX_SimSoftwareImage::ReadRecord(image.data(), 132, nullptr, nullptr), KTX_RC_FILE_INVALID_FORMAT)
        << c.szWhat;
  }
  // One byte short of the record plus body is refused, not read past.
  EXPECT_EQ(KTX_SimSoftwareImage::ReadRecord(file.data() + 118, 131, nullptr, nullptr), KTX_RC_FILE_INVALID_FORMAT);
}

TEST(SimOptionParser, CommandLinesDefineSensorsOrAreRefused) {
  struct Case {
    std::vector<const char *> vArgs;
    bool bOk;
    size_t szSensors;
  };
  // An empty command line gives one default sensor. In the second case the --sensor splits the
  // options into two sensor groups, and with --count 2 three sensors are expected. The refused
  // cases cover bad numbers, out-of-range values, malformed addresses, unknown options and missing
  // values.
  const Case cases[] = {
      {{}, true, 1},
      {{"--udp", "127.0.0.5:0", "--sensor", "--pty", "lineA", "--count", "2"}, true, 3},
      {{"--model", "4"}, false, 0},
      {{"--device-id", "0A0000"}, false, 0},
      {{"--drop", "1.5"}, false, 0},
      {{"--udp", "300.0.0.1"}, false, 0},
      {{"--software-version", "2.3"}, false, 0},
      {{"--frobnicate"}, false, 0},
      {{"--count"}, false, 0},
      {{"--busy-reads", "-1"}, false, 0},
      {{"--write-takeover-ms", "soon"}, false, 0},
      {{"--erase-result", "70000"}, false, 0},
      {{"--snapshot-result", "70000"}, false, 0},
      {{"--bad-snapshot-every", "many"}, false, 0},
      {{"--flash-errors", "-2"}, false, 0},
  };
  for (const Case &c : cases) {
    // Parse takes a full argv, so a program name is put in front of each case.
    std::vector<const char *> argv{"sim"};
    argv.insert(argv.end(), c.vArgs.begin(), c.vArgs.end());
    KTX_SimOptions options;
    std::string error;
    const int32_t rc = KTX_SimOptionParser::Parse(static_cast<int>(argv.size()), argv.data(), options, error);
    // A failure shows the first option of the case and the parser's own error text.
    EXPECT_EQ(rc == KTX_RC_OK, c.bOk) << (c.vArgs.empty() ? "" : c.vArgs[0]) << " " << error;
    if (c.bOk) {
      EXPECT_EQ(options.voSensors.size(), c.szSensors);
    }
  }
  const char *full[] = {"sim", "--drop-in", "0.3", "--corrupt-out", "0.1", "--seed", "9", "--software-version",
                        "2.3.17.ab 2017 06 01 12:00:00", "--net-ip", "10.1.2.3", "--state", "st"};
  KTX_SimOptions options;
  std::string error;
  // 13 is the element count of full.
  ASSERT_EQ(KTX_SimOptionParser::Parse(13, full, options, error), KTX_RC_OK) << error;
  EXPECT_DOUBLE_EQ(options.aoFaults[KTX_SIM_INBOUND].f64Drop, 0.3);
  // --drop-in affects only inbound traffic, so the outbound drop keeps its default of 0.
  EXPECT_DOUBLE_EQ(options.aoFaults[KTX_SIM_OUTBOUND].f64Drop, 0.0);
  EXPECT_DOUBLE_EQ(options.aoFaults[KTX_SIM_OUTBOUND].f64Corrupt, 0.1);
  EXPECT_EQ(options.u64Seed, 9u);
  EXPECT_EQ(options.voSensors[0].oSoftwareVersion.GetDisplay(), "2.3.17.ab 2017 06 01 12:00:00");
  EXPECT_EQ(options.voSensors[0].u32NetIp, 0x0A010203u);
  EXPECT_EQ(options.voSensors[0].strStateFolder, "st");

  // The per-sensor forms and behaviours stay with the sensor they were given for.
  const char *perSensor[] = {"sim", "--legacy", "--busy-reads", "3", "--bad-snapshot-every", "2", "--sensor",
                             "--write-takeover-ms", "250", "--erase-result", "204", "--snapshot-result", "604"};
  // options still holds the previous result, yet exactly two sensors are expected. Parse therefore
  // rebuilds the sensor list instead of appending to it.
  ASSERT_EQ(KTX_SimOptionParser::Parse(13, perSensor, options, error), KTX_RC_OK) << error;
  ASSERT_EQ(options.voSensors.size(), 2u);
  EXPECT_TRUE(options.voSensors[0].bLegacy);
  EXPECT_EQ(options.voSensors[0].u32BusyReads, 3u);
  // Sensor 0 was given no take-over time and keeps the 5000 ms default, while sensor 1 got 250.
  EXPECT_EQ(options.voSensors[0].u32WriteTakeOverMs, 5000u);
  EXPECT_FALSE(options.voSensors[1].bLegacy);
  EXPECT_EQ(options.voSensors[1].u32BusyReads, 0u);
  EXPECT_EQ(options.voSensors[1].u32WriteTakeOverMs, 250u);
  EXPECT_EQ(options.voSensors[0].i32EraseResult, 0);
  EXPECT_EQ(options.voSensors[1].i32EraseResult, 204);
  EXPECT_EQ(options.voSensors[0].u32BadSnapshotEvery, 2u);
  EXPECT_EQ(options.voSensors[1].u32BadSnapshotEvery, 0u);
  EXPECT_EQ(options.voSensors[0].i32SnapshotResult, 0);
  EXPECT_EQ(options.voSensors[1].i32SnapshotResult, 604);

  // The field faults, each for the sensor it was given for, each in the help.
  const char *faults[] = {"sim",      "--flash-errors",  "4",       "--early-end", "--busy-forever",
                          "--sensor", "--stuck-countdown", "--ignore-reboot"};
  // The eight entries split at --sensor: the first three options go to sensor 0 and the last two
  // to sensor 1.
  ASSERT_EQ(KTX_SimOptionParser::Parse(8, faults, options, error), KTX_RC_OK) << error;
  ASSERT_EQ(options.voSensors.size(), 2u);
  const KTX_SimSensorConfig &a = options.voSensors[0];
  const KTX_SimSensorConfig &b = options.voSensors[1];
  EXPECT_EQ(a.u32FlashErrors, 4u);
  EXPECT_TRUE(a.bEarlyEnd && a.bBusyForever && !a.bStuckCountdown && !a.bIgnoreReboot);
  EXPECT_EQ(b.u32FlashErrors, 0u);
  EXPECT_TRUE(!b.bEarlyEnd && !b.bBusyForever && b.bStuckCountdown && b.bIgnoreReboot);
  // Each fault option must appear in the help, --flash-errors together with its N placeholder.
  for (const char *option : {"--flash-errors N", "--early-end", "--stuck-countdown", "--busy-forever", "--ignore-reboot"}) {
    EXPECT_NE(std::string(KTX_SimOptionParser::HelpText()).find(option), std::string::npos) << option;
  }
}

} // namespace

TEST(SimTrafficLog, LinesCarryTheTimeTheLinkAndTheText) {
  const std::string path = "traffic.log";
  KTX_SimTrafficLog log;
  ASSERT_EQ(log.Open(path), KTX_RC_OK);
  struct Case {
    std::string link;
    std::string text;
  } cases[] = {
      {"udp0", "seq=0001 x 5"},
      {"", "empty link"},
      {std::string(22, 'L'), "fills the column"},
      {std::string(30, 'N'), "a longer name is kept whole"},
      {"udp0", std::string(3000, 'T')},
  };
  for (const Case &c : cases) {
    // The text goes in through "%s", so nothing in it is taken as a format.
    log.Line(c.link, "%s", c.text.c_str());
  }
  // The file is read only after Close.
  log.Close();
  const std::vector<std::string> lines = log.GetLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  EXPECT_EQ(log.GetLineCount(), std::size(cases));
  std::ifstream file(path);
  std::stringstream written;
  written << file.rdbuf();
  std::string expectedFile;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Case &c = cases[i];
    const std::string &line = lines[i];
    // The file must hold exactly the kept lines, each ended by a newline.
    expectedFile += line + "\n";
    // Seconds since the log was opened, three decimals, right-aligned in ten places.
    ASSERT_GE(line.size(), 11u) << i;
    EXPECT_TRUE(std::regex_match(line.substr(0, 10), std::regex(" *[0-9]+\\.[0-9]{3}"))) << line.substr(0, 10);
    // The test runs well within a minute of Open, so the stamp must be below 60 seconds.
    EXPECT_LT(std::stod(line.substr(0, 10)), 60.0) << i;
    std::string link = c.link;
    // The link is padded to 22 columns and never cut. An empty link becomes 22 spaces, and the
    // 30-character name stays 30 characters wide.
    link.resize(std::max<size_t>(link.size(), 22), ' ');
    const std::string rest = " " + link + " ";
    EXPECT_EQ(line.substr(10, rest.size()), rest) << i;
    // For names of up to 22 characters the text starts at column 34, that is 10 + 1 + 22 + 1.
    const std::string text = line.substr(10 + rest.size());
    // The 2000 threshold separates the 3000-character case from the short texts.
    if (c.text.size() < 2000) {
      EXPECT_EQ(text, c.text) << i;
    } else {
      // An overlong text is cut, never written past the line.
      EXPECT_GT(text.size(), 2000u) << i;
      // The cut text must stay above 2000 characters and the whole line below 2200, so it is cut,
      // not dropped.
      EXPECT_LT(line.size(), 2200u) << i;
      EXPECT_EQ(text, c.text.substr(0, text.size())) << i;
    }
  }
  EXPECT_EQ(written.str(), expectedFile);
}

// Open takes a file target (empty for none) and whether to keep lines in memory. A log with
// neither is not wanted and makes no lines at all.
TEST(SimTrafficLog, LinesAreMadeOnlyWhereSomebodyGetsThem) {
  const std::string path = "traffic-kept.log";
  struct Case {
    std::string target;
    bool keep;
    bool wanted;
    size_t inMemory;
    size_t inFile;
  } cases[] = {
      {"", true, true, 2, 0},
      {"", false, false, 0, 0},
      {path, false, true, 0, 2},
      {path, true, true, 2, 2},
  };
  for (const Case &c : cases) {
    // Any file left from the previous case is removed, so a missing target really reads as zero
    // lines.
    std::remove(path.c_str());
    KTX_SimTrafficLog log;
    ASSERT_EQ(log.Open(c.target, c.keep), KTX_RC_OK);
    EXPECT_EQ(log.IsWanted(), c.wanted) << c.target << c.keep;
    log.Line("udp0", "<<- %s  %s", "127.0.0.1:5000", "seq=0001 x");
    log.Line("udp0", "->> %s  %s", "127.0.0.1:5000", "seq=0001 y");
    log.Close();
    const std::vector<std::string> lines = log.GetLines();
    EXPECT_EQ(lines.size(), c.inMemory) << c.target << c.keep;
    // Lines are counted whenever the log is wanted, even when they are written only to the file.
    EXPECT_EQ(log.GetLineCount(), c.wanted ? 2u : 0u) << c.target << c.keep;
    std::ifstream file(path);
    size_t written = 0;
    // With no file the stream fails and the loop counts zero lines.
    for (std::string line; std::getline(file, line);) {
      EXPECT_NE(line.find("udp0"), std::string::npos) << line;
      ++written;
    }
    EXPECT_EQ(written, c.inFile) << c.target << c.keep;
    if (c.inMemory > 0) {
      // The last kept line must carry the expanded format, the direction marker, the peer and the
      // text.
      EXPECT_NE(lines.back().find("->> 127.0.0.1:5000  seq=0001 y"), std::string::npos) << lines.back();
    }
  }
  std::remove(path.c_str());
}

namespace {

// What the sensor gives again: a copy of a request within the master's wait
// for its answer, nothing older; only to the peer that asked, in the same boot.
TEST(SimReplyCache, AnswersCopiesOnlyWhileTheMasterStillWaitsForThem) {
  // If answers expired before the master's deadline, a late copy of a request would be carried out
  // a second time.
  EXPECT_GE(KTX_SimReplyCache::c_u64AnswerLifeMs, static_cast<uint64_t>(KTX_ProtocolSupervisorMaster::c_i32DeadlineCapMs))
      << "a copy the master still waits for must be answered, not carried out again";
  const uint64_t life = KTX_SimReplyCache::c_u64AnswerLifeMs;
  KTX_SimPeer udp;
  udp.u32Ip = 0x7F000001u;
  udp.u16Port = 40000;
  const std::vector<uint8_t> first{0xB1, 1};
  const std::vector<uint8_t> second{0xB1, 2};
  // Each answer is for boot 1, and its reply's second byte is the sequence number, so the reply
  // shows which request it answers.
  auto answer = [](uint16_t p_u16Sequence, const std::vector<uint8_t> &p_rvu8Request) {
    KTX_SimReplyCache::Answer a;
    a.u16Sequence = p_u16Sequence;
    a.u32BootCount = 1;
    a.vu8Request = p_rvu8Request;
    a.vu8Reply = {0xB2, static_cast<uint8_t>(p_u16Sequence)};
    return a;
  };
  struct Case {
    const char *szWhat;
    // Request 1 answered at 1000, request 2 (when given) at 1100; then request 1 again at u64AgainMs.
    bool bSecond;
    uint64_t u64AgainMs;
    bool bRepeated;
  } cases[] = {
      {"copy at once", false, 1001, true},
      {"copy at the end of the master's wait", false, 1000 + life, true},
      {"copy after the master's wait", false, 1001 + life, false},
      {"copy of an older request", true, 1200, true},
      {"copy of an older request after its wait", true, 1001 + life, false},
  };
  for (const Case &c : cases) {
    KTX_SimReplyCache cache;
    // An empty cache finds nothing, and Find takes the peer, sequence, request bytes, boot count
    // and current time.
    EXPECT_EQ(cache.Find(udp, 1, first, 1, 1000), nullptr) << c.szWhat;
    cache.Remember(udp, answer(1, first), 1000);
    if (c.bSecond) {
      EXPECT_EQ(cache.Find(udp, 2, second, 1, 1100), nullptr) << c.szWhat;
      cache.Remember(udp, answer(2, second), 1100);
    }
    // Remembering request 2 must not push out request 1 while request 1 is still within its life.
    const KTX_SimReplyCache::Answer *again = cache.Find(udp, 1, first, 1, c.u64AgainMs);
    EXPECT_EQ(again != nullptr, c.bRepeated) << c.szWhat;
    if (again != nullptr) {
      EXPECT_EQ(again->vu8Reply, (std::vector<uint8_t>{0xB2, 1})) << c.szWhat;
    }
  }
  // Another peer, other bytes or another boot: never the same request.
  KTX_SimReplyCache cache;
  cache.Remember(udp, answer(1, first), 1000);
  KTX_SimPeer other = udp;
  other.u16Port = 40001;
  // These three lookups each differ in one key only: the port, the request bytes or the boot
  // count.
  EXPECT_EQ(cache.Find(other, 1, first, 1, 1001), nullptr);
  EXPECT_EQ(cache.Find(udp, 1, second, 1, 1001), nullptr);
  EXPECT_EQ(cache.Find(udp, 1, first, 2, 1001), nullptr);
  // The unchanged lookup succeeds, so the misses above come from the key that differs and not from
  // expiry.
  EXPECT_NE(cache.Find(udp, 1, first, 1, 1001), nullptr);
}

// ToUtf16 takes the text, the output units, whether surrogate code points may pass, and where to
// report the offset of a bad byte. F0 9F 9A B8 becomes the pair D83D DEB8. ED A0 BD is the code
// point D83D, refused unless surrogates are let through. In "cut short" the fault lies at offset
// 2, where the four-byte sequence begins.
TEST(SimUtf8, DecodesUtf8IntoTheUnitsOfTheWireAndRefusesAnythingElse) {
  struct Case {
    const char *szWhat;
    std::string strText;
    bool bSurrogates;
    int32_t i32Result;
    std::u16string u16Units;
    size_t szBadAt;
  } cases[] = {
      {"ascii", "North 1", false, KTX_RC_OK, u"North 1", 0},
      {"two-byte", "Caf\xC3\xA9", false, KTX_RC_OK, u"Caf\u00E9", 0},
      {"three-byte", "\xE2\x82\xAC 5", false, KTX_RC_OK, u"\u20AC 5", 0},
      {"beyond the plane: a pair", "a\xF0\x9F\x9A\xB8", false, KTX_RC_OK, std::u16string{u'a', 0xD83D, 0xDEB8}, 0},
      {"highest code point", "\xF4\x8F\xBF\xBF", false, KTX_RC_OK, std::u16string{0xDBFF, 0xDFFF}, 0},
      {"latin-1 byte", "Caf\xE9", false, KTX_RC_INVALID_PARAMETER, u"", 3},
      {"lone continuation", "a\x80", false, KTX_RC_INVALID_PARAMETER, u"", 1},
      {"cut short", "ab\xF0\x9F\x9A", false, KTX_RC_INVALID_PARAMETER, u"", 2},
      {"broken sequence", "\xE2\x41\xAC", false, KTX_RC_INVALID_PARAMETER, u"", 0},
      {"overlong two-byte", std::string("\xC0\x80", 2), false, KTX_RC_INVALID_PARAMETER, u"", 0},
      {"overlong three-byte", "\xE0\x80\xAF", false, KTX_RC_INVALID_PARAMETER, u"", 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, KTX_RC_INVALID_PARAMETER, u"", 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, KTX_RC_INVALID_PARAMETER, u"", 0},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", false, KTX_RC_INVALID_PARAMETER, u"", 0},
      {"surrogate code point", "x\xED\xA0\xBD", false, KTX_RC_INVALID_PARAMETER, u"", 1},
      {"surrogate code point let through", "x\xED\xA0\xBD", true, KTX_RC_OK, std::u16string{u'x', 0xD83D}, 0},
  };
  for (const Case &c : cases) {
    // The output and the offset start out holding other values, so the checks show that the output
    // is emptied on failure and the offset is set.
    std::u16string units = u"left over";
    size_t at = 99;
    EXPECT_EQ(KTX_SimUtf8::ToUtf16(c.strText, units, c.bSurrogates, &at), c.i32Result) << c.szWhat;
    EXPECT_TRUE(units == c.u16Units) << c.szWhat;
    if (c.i32Result != KTX_RC_OK) {
      // The offset is compared only on failure.
      EXPECT_EQ(at, c.szBadAt) << c.szWhat;
    }
  }
}

TEST(SimOptionParser, DescriptionIsUtf8OfAtMost127Units) {
  KTX_SimOptions options;
  std::string error;
  // The emoji is four UTF-8 bytes but two UTF-16 units, so the description is 11 units long.
  const std::string emoji = "Crossing \xF0\x9F\x9A\xB8";
  const char *good[] = {"sim", "--description", emoji.c_str()};
  ASSERT_EQ(KTX_SimOptionParser::Parse(3, good, options, error), KTX_RC_OK) << error;
  EXPECT_EQ(options.voSensors[0].strDescription, emoji);
  // 63 pairs and one more unit: 127 units fit, 128 do not.
  std::string pairs;
  // 63 four-byte characters give 126 units. One more "x" makes 127, which is accepted, and "xy"
  // makes 128, which is refused.
  for (int i = 0; i < 63; ++i) pairs += "\xF0\x9F\x9A\xB8";
  struct Case {
    const char *szWhat;
    std::string strText;
    const char *szSays;
  } cases[] = {
      {"latin-1", "Caf\xE9", "--description takes UTF-8 text (byte 4 is not)"},
      {"lone surrogate", "\xED\xA0\xBD", "--description takes UTF-8 text (byte 1 is not)"},
      {"too long", pairs + "xy", "--description takes at most 127 UTF-16 units (128 given)"},
      {"longest", pairs + "x", nullptr},
  };
  for (const Case &c : cases) {
    const char *args[] = {"sim", "--description", c.strText.c_str()};
    // The error is cleared so that the comparison sees only this call's message.
    error.clear();
    const int32_t rc = KTX_SimOptionParser::Parse(3, args, options, error);
    if (c.szSays == nullptr) {
      EXPECT_EQ(rc, KTX_RC_OK) << c.szWhat << ": " << error;
    } else {
      EXPECT_EQ(rc, KTX_RC_INVALID_PARAMETER) << c.szWhat;
      EXPECT_EQ(error, c.szSays) << c.szWhat;
    }
  }
}

} // namespace

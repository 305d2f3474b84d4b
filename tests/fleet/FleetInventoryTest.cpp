// Inventory files as people and scripts write them: links a line with
// comments, or a fleet scan's JSON document; anything else is refused whole.

#include "fleet/FleetInventory.h"

#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads inventory texts through KTX_FleetInventory and checks what it keeps: the links in order
// and, for scan documents, the sensors it reaches by device id. Tables of cases drive each test,
// with a fresh inventory per case so nothing carries from one case to the next. Text is taken line
// by line; JSON is taken as a scan's whole document or its result alone. A bad input of either
// kind must be refused with a return code, an error naming where, and an empty inventory. The last
// test reads from disk and mixes in AddLink.
TEST(FleetInventory, ReadsLinksFromEachFormItAccepts) {
  struct Case {
    const char *szWhat;
    std::string strText;
    // Links in the order Read keeps them, each once.
    std::vector<std::string> vstrLinks;
    // The sensors reached by their id: link and id text.
    std::vector<std::pair<std::string, std::string>> vSensors = {};
  } cases[] = {
      {"lines with comments, blanks and CRLF",
       "# north crossings\n\n127.0.0.1:5150\r\n  COM3   # the cabinet line\n127.0.0.2\noffline\n",
       {"127.0.0.1:5150", "COM3", "127.0.0.2", "offline"}},
      {"a COM range and the last line without its newline", "COM3-8\n127.0.0.5:40000", {"COM3-8", "127.0.0.5:40000"}},
      {"a link twice is kept once", "127.0.0.1\n127.0.0.1\n", {"127.0.0.1"}},
      {"only comments", "# nothing yet\n\n", {}},
      {"a scan's whole document",
       R"({"command": "fleet scan", "result": {"links": ["COM4"], "sensors": [
           {"address": "127.0.0.1:5150", "device_id": "0A00000000000001"},
           {"address": "COM4", "device_id": "0B00000000000001"},
           {"address": "COM4", "device_id": "0B00000000000002"},
           {"address": "COM4", "device_id": "0b00000000000002"},
           {"address": "COM7", "device_id": null}], "failed": []}})",
       {"COM7"},
       {{"127.0.0.1:5150", "0A00000000000001"}, {"COM4", "0B00000000000001"}, {"COM4", "0B00000000000002"}}},
      {"a scan's result alone", R"({"sensors": [{"address": "127.0.0.9:6000"}]})", {"127.0.0.9:6000"}},
      {"a range or a simulated sensor is searched whatever its id",
       R"({"sensors": [{"address": "COM3-5", "device_id": "0B00000000000001"},
                       {"address": "offline", "device_id": "0100CC0102030405"}]})",
       {"COM3-5", "offline"}},
  };
  // In the scan case, four entries with ids yield three sensors because the lower-case id matches
  // one already kept. Only COM7, which has no id, becomes a link, and the result's own "links"
  // list adds nothing.
  for (const Case &c : cases) {
    KTX_FleetInventory inventory;
    std::string error;
    EXPECT_EQ(inventory.Read(c.strText, error), KTX_RC_OK) << c.szWhat << ": " << error;
    EXPECT_EQ(inventory.GetLinks(), c.vstrLinks) << c.szWhat;
    std::vector<std::pair<std::string, std::string>> sensors;
    for (const KTX_FleetInventory::Sensor &sensor : inventory.GetSensors()) {
      KTX_StringAscii id;
      id.SetStackVariable();
      // The id's c_i32DeviceIdSize raw bytes become text here, so the tables can list ids as
      // upper-case text.
      KTX_DeviceAddress::DeviceIdToText(sensor.aId.data(), KTX_DeviceAddress::c_i32DeviceIdSize, id);
      sensors.emplace_back(sensor.strLink, id.GetText());
    }
    EXPECT_EQ(sensors, c.vSensors) << c.szWhat;
  }
}

TEST(FleetInventory, RefusesABadFileWholeAndSaysWhere) {
  struct Case {
    const char *szWhat;
    std::string strText;
    const char *szWhere; // in the error text
  } cases[] = {
      {"a word that is no link", "127.0.0.1\nnorth-cabinet\n", "line 2"},
      {"an address out of range", "# a\n\n\n300.1.2.3\n", "line 4"},
      {"COM0", "COM0\n", "line 1"},
      {"a NUL inside a link", std::string("127.0.0.1\n127.0.0.2\0x\n", 22), "line 2"},
      {"broken JSON", R"({"sensors": [)", "JSON"},
      {"JSON without sensors", R"({"result": {"links": []}})", "sensors"},
      {"a sensor without an address", R"({"sensors": [{"address": "COM4"}, {"device_id": "x"}]})", "sensor 2"},
      {"an address that is no link", R"({"sensors": [{"address": "somewhere"}]})", "sensor 1"},
      {"an address that is no text", R"({"sensors": [{"address": 5150}]})", "sensor 1"},
      {"a device id that is none", R"({"sensors": [{"address": "COM4", "device_id": "0B0000000000000"}]})",
       "sensor 1: not a device id"},
      {"a device id that is no text", R"({"sensors": [{"address": "COM4", "device_id": 11}]})", "sensor 1"},
  };
  for (const Case &c : cases) {
    KTX_FleetInventory inventory;
    std::string error;
    EXPECT_EQ(inventory.Read(c.strText, error), KTX_RC_FILE_INVALID_FORMAT) << c.szWhat;
    EXPECT_NE(error.find(c.szWhere), std::string::npos) << c.szWhat << ": " << error;
    // Refusal is whole: links read before the bad line must not stay either.
    EXPECT_TRUE(inventory.IsEmpty()) << c.szWhat << ": nothing of a bad file is kept";
  }
}

TEST(FleetInventory, ReadsAFileAndNamesOneItCannotRead) {
  KTX_FleetInventory inventory;
  std::string error;
  EXPECT_EQ(inventory.ReadFile("no-such-inventory.txt", error), KTX_RC_FILE_NOT_FOUND);
  EXPECT_NE(error.find("no-such-inventory.txt"), std::string::npos) << error;
  // The file is written into the working folder and removed at the end.
  std::FILE *file = std::fopen("inventory.txt", "w");
  ASSERT_NE(file, nullptr);
  std::fputs("127.0.0.3:7000\nCOM2\n", file);
  std::fclose(file);
  // COM2 is added before the file is read, so the file's own COM2 is a duplicate and the expected
  // order keeps COM2 at its first place.
  ASSERT_EQ(inventory.AddLink("COM2", error), KTX_RC_OK);
  EXPECT_EQ(inventory.ReadFile("inventory.txt", error), KTX_RC_OK) << error;
  EXPECT_EQ(inventory.GetLinks(), (std::vector<std::string>{"COM2", "127.0.0.3:7000"}));
  // A link that does not parse is refused with KTX_RC_INVALID_PARAMETER rather than the
  // file-format code.
  EXPECT_EQ(inventory.AddLink("crossing", error), KTX_RC_INVALID_PARAMETER);
  std::remove("inventory.txt");
}

} // namespace

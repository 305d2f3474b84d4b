/*
 * Turns command-line links and inventory text into the de-duplicated links and id-known sensors a
 * fleet command reaches. Read picks JSON or one-link-a-line parsing from the text's first
 * non-blank byte and parses into local lists. It merges them through Keep and an equality check
 * only when all of the text is valid, so a bad inventory adds nothing. ParseLink is the check
 * every link passes; ReadFile only loads the bytes for Read.
 */
#include "fleet/FleetInventory.h"

#include "runtime/ReturnCode.h"

#include <nlohmann/json.hpp>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// Blanks are space, tab, CR, LF, VT and FF, so CRLF endings trim away; an all-blank text gives an
// empty string.
std::string Trim(const std::string &p_strText) {
  const char *blanks = " \t\r\n\v\f";
  const size_t first = p_strText.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const size_t last = p_strText.find_last_not_of(blanks);
  return p_strText.substr(first, last - first + 1);
}

} // namespace

bool KTX_FleetInventory::ParseLink(const std::string &p_strText, KTX_DeviceAddress &p_roAddress,
                                   std::string &p_rstrError) {
  p_rstrError.clear();
  // "offline" matches in any letter case, as "OFFLINE", without the address parser.
  if (strcasecmp(p_strText.c_str(), "offline") == 0) {
    p_roAddress.SetOffline();
    return true;
  }
  // The address parser reads C text: a link with a NUL inside is none.
  if (p_strText.find('\0') != std::string::npos || p_roAddress.Parse(p_strText.c_str()) != KTX_RC_OK ||
      p_roAddress.GetKind() < KTX_ADDRESS_OFFLINE) {
    // A kind ordered below KTX_ADDRESS_OFFLINE counts as no address, like a parse failure.
    p_rstrError =
        "not a sensor address: " + p_strText + " (an IP address with an optional :port, COMn, COMa-b or offline)";
    return false;
  }
  // Only an Ethernet address without a port gets c_u16DefaultPort, and only in the parsed address;
  // callers keep the link text as given.
  if (p_roAddress.GetKind() == KTX_ADDRESS_ETHERNET && p_roAddress.GetPort() == 0) {
    p_roAddress.SetPort(c_u16DefaultPort);
  }
  return true;
}

int32_t KTX_FleetInventory::AddLink(const std::string &p_strLink, std::string &p_rstrError) {
  KTX_DeviceAddress address;
  address.SetStackVariable();
  if (!ParseLink(p_strLink, address, p_rstrError)) return KTX_RC_INVALID_PARAMETER;
  Keep(p_strLink);
  return KTX_RC_OK;
}

void KTX_FleetInventory::Keep(const std::string &p_strLink) {
  if (std::find(c_vstrLinks.begin(), c_vstrLinks.end(), p_strLink) == c_vstrLinks.end()) {
    c_vstrLinks.push_back(p_strLink);
  }
}

int32_t KTX_FleetInventory::Read(const std::string &p_strText, std::string &p_rstrError) {
  p_rstrError.clear();
  if (p_strText.size() > c_uMaxFileBytes) {
    p_rstrError = "the inventory is larger than " + std::to_string(c_uMaxFileBytes) + " bytes";
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  std::vector<std::string> links;
  std::vector<Sensor> sensors;
  // Only the first 64 bytes decide: a first non-blank '{' there means JSON. Anything else, 64 or
  // more leading blanks included, is read as lines.
  const std::string start = Trim(p_strText.substr(0, std::min<size_t>(p_strText.size(), 64)));
  const int32_t rc = !start.empty() && start[0] == '{' ? ReadJson(p_strText, links, sensors, p_rstrError)
                                                       : ReadLines(p_strText, links, p_rstrError);
  if (rc != KTX_RC_OK) return rc;
  // Merging waits until the whole text parsed, so an error leaves both lists untouched; duplicates
  // within the text or from earlier reads are dropped, first order kept.
  for (const std::string &link : links) Keep(link);
  for (const Sensor &sensor : sensors) {
    if (std::find(c_voSensors.begin(), c_voSensors.end(), sensor) == c_voSensors.end()) c_voSensors.push_back(sensor);
  }
  return KTX_RC_OK;
}

int32_t KTX_FleetInventory::ReadLines(const std::string &p_strText, std::vector<std::string> &p_rvstrLinks,
                                      std::string &p_rstrError) {
  size_t begin = 0;
  int lineNumber = 0;
  // Lines count from 1 for the error text; a last line without '\n' is read to its end, and a
  // final '\n' yields no extra line.
  while (begin < p_strText.size()) {
    size_t end = p_strText.find('\n', begin);
    if (end == std::string::npos) end = p_strText.size();
    ++lineNumber;
    std::string line = p_strText.substr(begin, end - begin);
    begin = end + 1;
    // Everything from '#' on is dropped, so "COM3 # lab" gives "COM3".
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    KTX_DeviceAddress address;
    address.SetStackVariable();
    std::string why;
    if (!ParseLink(line, address, why)) {
      p_rstrError = "line " + std::to_string(lineNumber) + ": " + why;
      return KTX_RC_FILE_INVALID_FORMAT;
    }
    p_rvstrLinks.push_back(line);
  }
  return KTX_RC_OK;
}

int32_t KTX_FleetInventory::ReadJson(const std::string &p_strText, std::vector<std::string> &p_rvstrLinks,
                                     std::vector<Sensor> &p_rvoSensors, std::string &p_rstrError) {
  const nlohmann::json document = nlohmann::json::parse(p_strText, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    p_rstrError = "not a JSON document";
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  // A fleet scan's whole document, or its result alone.
  const nlohmann::json *result = &document;
  // A "result" member is used whatever its type; one that is not an object then fails as having no
  // list of sensors.
  if (auto it = document.find("result"); it != document.end()) result = &*it;
  const nlohmann::json *sensors = nullptr;
  if (result->is_object()) {
    if (auto it = result->find("sensors"); it != result->end()) sensors = &*it;
  }
  if (sensors == nullptr || !sensors->is_array()) {
    p_rstrError = "the JSON document has no list of sensors";
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  for (size_t i = 0; i < sensors->size(); ++i) {
    const nlohmann::json &sensor = (*sensors)[i];
    const nlohmann::json *address = nullptr;
    if (sensor.is_object()) {
      if (auto it = sensor.find("address"); it != sensor.end()) address = &*it;
    }
    if (address == nullptr || !address->is_string()) {
      p_rstrError = "sensor " + std::to_string(i + 1) + " has no address";
      return KTX_RC_FILE_INVALID_FORMAT;
    }
    const std::string link = Trim(address->get<std::string>());
    KTX_DeviceAddress parsed;
    parsed.SetStackVariable();
    std::string why;
    // A '#' anywhere refuses the address without calling ParseLink; why stays empty then, so the
    // error names the address itself.
    if (link.find('#') != std::string::npos || !ParseLink(link, parsed, why)) {
      p_rstrError = "sensor " + std::to_string(i + 1) + ": " + (why.empty() ? "not a sensor address: " + link : why);
      return KTX_RC_FILE_INVALID_FORMAT;
    }
    // A sensor found before is reached by its id where it was; a COM range, a
    // broadcast or a simulated sensor is searched.
    const nlohmann::json *id = nullptr;
    if (auto it = sensor.find("device_id"); it != sensor.end() && !it->is_null()) id = &*it;
    // Single means not offline with equal first and last port, as COMn or an IP address; a COMa-b
    // range with a differing a and b is not single.
    const bool single = parsed.GetKind() != KTX_ADDRESS_OFFLINE && parsed.GetFirstPort() == parsed.GetLastPort();
    // A null or missing device_id, or a non-single address, makes the entry a link to search, even
    // when an id is given for a range.
    if (id == nullptr || !single) {
      p_rvstrLinks.push_back(link);
      continue;
    }
    Sensor known;
    known.strLink = link;
    // A device_id that is present but not a string, or not taken by DeviceIdFromText, fails the
    // whole read.
    if (!id->is_string() || !KTX_DeviceAddress::DeviceIdFromText(id->get<std::string>().c_str(), known.aId)) {
      p_rstrError = "sensor " + std::to_string(i + 1) + ": not a device id (16 hexadecimal digits)";
      return KTX_RC_FILE_INVALID_FORMAT;
    }
    p_rvoSensors.push_back(known);
  }
  return KTX_RC_OK;
}

int32_t KTX_FleetInventory::ReadFile(const std::string &p_strPath, std::string &p_rstrError) {
  std::FILE *file = std::fopen(p_strPath.c_str(), "rb");
  if (file == nullptr) {
    const bool missing = errno == ENOENT;
    p_rstrError = "cannot read the inventory " + p_strPath;
    return missing ? KTX_RC_FILE_NOT_FOUND : KTX_RC_FILE_OPEN_FAILED;
  }
  std::string text;
  char block[8192];
  size_t count = 0;
  // Reading stops once the text has grown past c_uMaxFileBytes, so a huge file is not read whole;
  // Read then refuses the longer text with its size error.
  while ((count = std::fread(block, 1, sizeof block, file)) > 0 && text.size() <= c_uMaxFileBytes) {
    text.append(block, count);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    p_rstrError = "cannot read the inventory " + p_strPath;
    return KTX_RC_FILE_OPEN_FAILED;
  }
  const int32_t rc = Read(text, p_rstrError);
  if (rc != KTX_RC_OK) p_rstrError = p_strPath + ": " + p_rstrError;
  return rc;
}

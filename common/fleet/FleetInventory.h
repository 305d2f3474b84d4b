#pragma once
// The links a fleet command reaches, as discover takes them (an IP
// address[:port], COMn, COMa-b, offline): given on the command line or read
// from an inventory file. The file holds one link a line ('#' starts a
// comment, blank lines are skipped), or the JSON document a fleet scan writes
// with --json. A sensor of that document with its device id is reached where it
// was found, by its id, without a search; one without (a link where nobody
// answered) is a link to search again. Each link and each sensor is kept once,
// in the order first met.

#include "link/DeviceAddress.h"

#include <cstdint>
#include <string>
#include <vector>

class KTX_FleetInventory {
public:
  // A sensor known by its device id at a link (an IP address[:port] or COMn).
  struct Sensor {
    std::string strLink;
    KTX_DeviceAddress::DeviceId aId{};
    bool operator==(const Sensor &p_roOther) const { return strLink == p_roOther.strLink && aId == p_roOther.aId; }
  };

  // The UDP port of a sensor when the address names none.
  static constexpr uint16_t c_u16DefaultPort = 5150;
  // An inventory larger than this is no inventory.
  static constexpr size_t c_uMaxFileBytes = 4u * 1024u * 1024u;

  // A LINK: an IP address with an optional :port, COMn, COMa-b or offline.
  // False with the reason in p_rstrError for anything else.
  static bool ParseLink(const std::string &p_strText, KTX_DeviceAddress &p_roAddress, std::string &p_rstrError);

  // Adds one link; KTX_RC_INVALID_PARAMETER (reason in p_rstrError) when it is none.
  int32_t AddLink(const std::string &p_strLink, std::string &p_rstrError);
  // Reads an inventory's text. KTX_RC_FILE_INVALID_FORMAT with the reason (and
  // the line) in p_rstrError when any part of it is bad; nothing is added then.
  int32_t Read(const std::string &p_strText, std::string &p_rstrError);
  // Read of a file's contents; KTX_RC_FILE_NOT_FOUND or KTX_RC_FILE_OPEN_FAILED
  // when it cannot be read.
  int32_t ReadFile(const std::string &p_strPath, std::string &p_rstrError);

  // The links to search.
  const std::vector<std::string> &GetLinks() const { return c_vstrLinks; }
  // The sensors to reach by their id.
  const std::vector<Sensor> &GetSensors() const { return c_voSensors; }
  bool IsEmpty() const { return c_vstrLinks.empty() && c_voSensors.empty(); }

private:
  int32_t ReadLines(const std::string &p_strText, std::vector<std::string> &p_rvstrLinks, std::string &p_rstrError);
  int32_t ReadJson(const std::string &p_strText, std::vector<std::string> &p_rvstrLinks,
                   std::vector<Sensor> &p_rvoSensors, std::string &p_rstrError);
  void Keep(const std::string &p_strLink);

  std::vector<std::string> c_vstrLinks;
  std::vector<Sensor> c_voSensors;
};

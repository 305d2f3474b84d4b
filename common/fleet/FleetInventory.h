#pragma once
// The links a fleet command reaches, as discover takes them (an IP
// address[:port], COMn, COMa-b, offline): given on the command line or read
// from an inventory file. The file holds one link a line ('#' starts a
// comment, blank lines are skipped), or the JSON document a fleet scan writes
// with --json, whose sensors' addresses are the links. Each link is kept once,
// in the order first met.

#include "link/DeviceAddress.h"

#include <cstdint>
#include <string>
#include <vector>

class KTX_FleetInventory {
public:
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

  const std::vector<std::string> &GetLinks() const { return c_vstrLinks; }
  bool IsEmpty() const { return c_vstrLinks.empty(); }

private:
  int32_t ReadLines(const std::string &p_strText, std::vector<std::string> &p_rvstrLinks, std::string &p_rstrError);
  int32_t ReadJson(const std::string &p_strText, std::vector<std::string> &p_rvstrLinks, std::string &p_rstrError);
  void Keep(const std::string &p_strLink);

  std::vector<std::string> c_vstrLinks;
};

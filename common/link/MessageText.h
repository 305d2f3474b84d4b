#pragma once
// The log line of a supervisor message: direction, result, address options,
// the message id's name and the fields of the payloads the log shows. Every
// number is read through a bounded reader, so any message, however malformed
// its payload, renders without reading outside it.

class KTX_MessageSupervisor;
class KTX_StringAscii;

class KTX_MessageText {
public:
  // The line KTX_MessageSupervisor::ToText logs, into p_roText.
  static void Format(KTX_MessageSupervisor &p_roMessage, KTX_StringAscii &p_roText);

private:
  static void FormatOptions(KTX_MessageSupervisor &p_roMessage, KTX_StringAscii &p_roText);
  static void FormatPayload(KTX_MessageSupervisor &p_roMessage, KTX_StringAscii &p_roText, bool p_bRequest);
};

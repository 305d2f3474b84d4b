/*
 * Turns the emulator's command line into a KTX_SimOptions. Settings shared by all sensors go
 * straight into the options. Per-sensor options fill a working KTX_SimSensorConfig, which each
 * --sensor closes and replaces with a fresh default one. After the last word, each closed config
 * is expanded by its --count into that many sensors with counted-up device ids, MAC addresses and
 * UDP bind addresses, and sensors without a state folder take the last one given. Parsing stops at
 * the first bad word with KTX_RC_INVALID_PARAMETER and a message; small helpers check numbers,
 * fractions, hex ids, versions and IPv4 addresses against their ranges.
 */
#include "sensor-sim/SimOptions.h"

#include "sensor-sim/SimSensor.h"
#include "sensor-sim/SimUtf8.h"

#include "runtime/ReturnCode.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Printed for --help. Besides the options, it states what the emulator does where the protocol
// leaves a sensor's behaviour open, and the software image record that --make-software writes, so
// it describes the sensors' behaviour as well as the command line.
const char c_szHelp[] =
    "Usage: tarnvel-sensor-sim [options] [--sensor [options]]...\n"
    "       tarnvel-sensor-sim --make-software FILE [--program N] [--version V] [--body-bytes N]\n"
    "\n"
    "Emulates sensors of the supervisor protocol on UDP and on pseudo-terminal RS-485 buses.\n"
    "Each --sensor starts another sensor; options before the first --sensor, and after each,\n"
    "describe the sensor being defined (a new one starts from the defaults).\n"
    "\n"
    "Link (per sensor):\n"
    "  --udp [ADDR][:PORT]     UDP on ADDR (default 127.0.0.1) and PORT (default 5150, 0 = ephemeral)\n"
    "  --pty [NAME]            a pseudo-terminal RS-485 bus; sensors naming the same bus share it\n"
    "  --com N                 also link the bus's device as COMn in the COM folder; a COMn there\n"
    "                          already is left alone and the emulator does not start\n"
    "  --same-udp              answer on the UDP link of the UDP sensor defined before (several\n"
    "                          sensors behind one address; with --count all of them share it)\n"
    "  --count N               N sensors like this one: UDP addresses and device ids count up\n"
    "                          from the given ones (127.0.0.1, 127.0.0.2, ...) on one port (port 0: the\n"
    "                          one the first was given), so one directed broadcast reaches them all;\n"
    "                          pty sensors share the bus\n"
    "Identity and hardware (per sensor):\n"
    "  --model 1|2|3           Pedestrian Waiting Area, Pedestrian On-Crossing, Vehicle Call (1)\n"
    "  --device-id HEX16       device id (0A00000000000001)\n"
    "  --mac MAC               Ethernet MAC address (02-54-56-00-00-01)\n"
    "  --hardware-version N    (1)\n"
    "  --analog-video 0|1      analog video output present (1)\n"
    "  --lens-size N, --pin-out N  (8, 1)\n"
    "  --description TEXT      description 1: UTF-8, at most 127 UTF-16 units (else refused)\n"
    "  --boot-loader-version V, --burn-in-version V, --software-version V\n"
    "                          versions of installed programs without an image in the state folder;\n"
    "                          V is 1.2.3 or 1.2.3.ab, optionally followed by \" YYYY MM DD HH:MM:SS\"\n"
    "  --program 1|2|3         program at power-on: boot loader, burn-in, normal (3)\n"
    "Network settings (per sensor; wrong ones make a misconfigured sensor):\n"
    "  --net-ip A, --net-mask M, --net-gateway G   (the bind address, 255.0.0.0, none)\n"
    "Timing and state (per sensor):\n"
    "  --reboot-ms MS          silence while rebooting (3000)\n"
    "  --flash-ms MS           duration of a flash commit's countdown (3000)\n"
    "  --clock-offset S        the clock runs S seconds ahead of the computer's UTC (behind when\n"
    "                          negative; at most 10 years either way) (0)\n"
    "  --erase-needs-flash-writer  the normal program refuses a configuration erase\n"
    "  --erase-result CODE     every program refuses a configuration erase with this code (0: none)\n"
    "  --snapshot-size WxH     one camera's field when no display format chose one (320x120)\n"
    "  --snapshot-result CODE  refuse every snapshot open with this result code (0: none)\n"
    "  --bad-snapshot-every N  every N-th snapshot lacks its JPEG start marker (0: none)\n"
    "  --state DIR             keep configuration, software and operation log in DIR/<device id>/;\n"
    "                          a folder that cannot be created stops the emulator with an error\n"
    "  --busy-reads N          the first N reads of each opened file answer busy (status 2) (0)\n"
    "  --write-takeover-ms MS  a write handle idle this long is taken over by another peer's open (5000)\n"
    "  --legacy                the sensor speaks the legacy form (no address part, no CRC)\n"
    "  --get-result CODE       answer every GET with this result code and no items (0: normal)\n"
    "  --get-silent            never answer GET requests\n"
    "Faults met in the field (per sensor):\n"
    "  --flash-errors N        the final flash answer (countdown 0) reports N errors and a\n"
    "                          configuration committed that way fails its CRC at the next boot (0)\n"
    "  --early-end             reads end (status 1) halfway through the file; every read answer\n"
    "                          still gives the whole file's end address\n"
    "  --stuck-countdown       the flash countdown stays at its first value; nothing is committed\n"
    "  --busy-forever          every read of an opened file answers busy (status 2, no data)\n"
    "  --ignore-reboot         SET_MODE is accepted but the sensor never reboots (program, mode\n"
    "                          and boot time stay)\n"
    "  --config-state N        every boot reports configuration state N (0 good, 1 none, 2 CRC\n"
    "                          failure, 3 unreadable) whatever is stored\n"
    "Shared by all sensors:\n"
    "  --com-dir DIR           COM folder ($TARNVEL_COM_DIR, else $XDG_CONFIG_HOME/tarnvel/com)\n"
    "  --traffic-log FILE|-    one decoded line per message, fault and dropped datagram\n"
    "  --seed N                seed of the fault injection (1)\n"
    "  --drop P, --delay P, --duplicate P, --corrupt P   fraction 0..1 of messages, both directions\n"
    "  --drop-in P ... --corrupt-in P, --drop-out P ... --corrupt-out P   one direction only\n"
    "  --delay-ms MS           how long a delayed message is held (300)\n"
    "  --help\n"
    "\n"
    "Where the protocol leaves a sensor's behaviour open, this emulator does the following:\n"
    "- Responses: after a 0xB1 request a 0xB2 response whose destination part carries the\n"
    "  requester's device id when it sent one (else 0xC1) and whose source part carries the\n"
    "  sensor's id; after a 0xB3 request a 0xB4 response with no address options (the wizard\n"
    "  compares options with its own all-zero identity and would drop a DevIDInc).\n"
    "- LEARN: answered at once when the sensor's id lies in the id range (inclusive, compared\n"
    "  byte by byte) and is not in the payload's exclusion list; the first two numbers (500, 10)\n"
    "  are read and ignored. The reply, and the reply to HELLO, is flags 0x0000000A, the device\n"
    "  id and the MAC address. ECHO returns the request's payload.\n"
    "- A request repeated from the same peer (same sequence number, same bytes) is answered\n"
    "  with the answer already given, not carried out again: a duplicated FILE_OPEN keeps its\n"
    "  handle. Each sensor remembers its last 8 answers for each of 16 peers for 10 s (the\n"
    "  master's longest wait for one answer; it numbers every send anew) and forgets them when\n"
    "  it reboots. A bus repeats no frame and all its masters are one peer: there only the\n"
    "  copies --duplicate makes are answered again; every frame read from the line is carried\n"
    "  out (a new master process counts from 1 again and sends the same bytes).\n"
    "- A request arriving over UDP from a peer outside the sensor's configured subnet (and with\n"
    "  no usable gateway) is not answered unless it asks for a broadcast response; broadcast\n"
    "  responses go to the link's broadcast address (127.255.255.255 on loopback addresses,\n"
    "  else 255.255.255.255) and the requester's port. A sensor on a host address also listens\n"
    "  on 255.255.255.255 and on its subnet's broadcast address (the interface's, else from\n"
    "  --net-mask); on 0.0.0.0 it hears every broadcast and, without --net-ip, answers every peer.\n"
    "- GET: items the wizard does not decode (4-7, 86, 89, 132-135, 160, 192, unknown) are\n"
    "  answered with one zero byte. Descriptions 2-8 are empty. Ticks count from the last boot.\n"
    "  The software version is the running program's, taken from its image when it booted.\n"
    "- SET: time sets the clock (an invalid date: 200); items 6 and 7 zero flash bytes inside the\n"
    "  configuration record area (0x42F00000 .. +8+1 MiB, else 200), in every program unless\n"
    "  --erase-needs-flash-writer (then 204 in the normal program) or --erase-result (then that\n"
    "  code in every program); item 9 records the packed\n"
    "  numbers and takes the stream resolution after 22 (1 VGA, 2 QVGA, 4 QQVGA) as the size of\n"
    "  the stacked snapshot (VGA: two 640 x 240 fields);\n"
    "  items 3, 4, 5, 8 are accepted without effect; 10 gives 206, others 200.\n"
    "- SET_MODE: program/mode pairs 1/256.., 2/512.., 3/768.. and 3/1024.. are accepted (else\n"
    "  200); after the delay the sensor is silent for --reboot-ms, then boots into the program.\n"
    "  The low byte of modes 768 and 1024 is the configuration's state at boot (0 good, 1 none,\n"
    "  2 CRC failure, 3 corrupted); a later order replaces a pending one; the boot time moves\n"
    "  on by at least one second per boot; the operation log records every boot.\n"
    "- Files: 1 software (write only), 2 snapshot and 3 operation log (read only), 4\n"
    "  configuration (read and write); other ids 604, a wrong direction 204. Reading file 4\n"
    "  with no configuration stored gives 606. Up to 8 files are open; one more open is refused\n"
    "  with 602 (a master that never closes its files runs out of handles). Reopening a file\n"
    "  for writing from the same peer replaces the earlier\n"
    "  handle (a retried open); from another peer it gives 603 while the earlier handle was\n"
    "  used within --write-takeover-ms, else it takes the handle over (a master that aborts a\n"
    "  write sends no close). Closing a recently closed handle succeeds (a retried close). A\n"
    "  reboot closes every file.\n"
    "- FILE_READ_DIRECT: at most 512 bytes; EndAddr is one past the file's last byte; status 1\n"
    "  on the block that reaches the end; status 2 (busy, no data) for the first --busy-reads\n"
    "  reads of each opened file. FILE_WRITE_DIRECT answers handle, address\n"
    "  and byte count.\n"
    "- FILE_WRITE_FLASH: the first request starts the commit of files 1 and 4, whose countdown\n"
    "  runs from 500 to 0 over --flash-ms; the data is stored durably only when it reaches 0,\n"
    "  so a reboot, a mode change or a power loss before that leaves the old configuration or\n"
    "  program as it was. The error count is 0 (--flash-errors). The file must have the length\n"
    "  announced at open (else 607), checked at the first request. A write closed without a\n"
    "  flash request changes nothing. Software images must start with the image record below\n"
    "  (else 607).\n"
    "- Snapshots: one JPEG, the left camera's field above the right one's (rows twice as tall\n"
    "  as pixels are wide, shown with every row doubled), rendered from the sample crossing\n"
    "  scene for model 2 and the sample waiting-area scene otherwise, for two camera positions\n"
    "  0.25 m apart (real disparity); the open's second option is the JPEG quality (50 when\n"
    "  absent), the first is ignored; the pedestrians move on per snapshot.\n"
    "- Operation log entries are \"YYYY MM DD HH:MM:SS text\"; the latest 500 are kept.\n"
    "- Legacy requests (two zero bytes in place of the address part and the CRC) are answered\n"
    "  in the same form, whatever the sensor's own form: protocol, 00 00, sequence, result,\n"
    "  message id, length, payload. A --legacy sensor answers every request in that form.\n"
    "\n"
    "Software image record (the sensor never sees a software file's header): every image starts\n"
    "with \"KTXIMAGE\", the program id (4 bytes, little-endian), the 15-byte binary version\n"
    "record, a zero byte and the image length (4 bytes, little-endian). --make-software writes a\n"
    "software file that follows it.\n";

// Ten years of 366 days, 316224000 seconds, so any ten calendar years fit; --clock-offset checks
// the magnitude against it after taking off the sign.
constexpr uint64_t c_u64MaxClockOffsetSeconds = 10ull * 366 * 24 * 3600;

// Accepts a whole, non-negative number no greater than p_u64Max. strtoull with base 0 also takes
// 0x-prefixed hex and 0-prefixed octal, so "0x10" gives 16 and "010" gives 8. The text must be
// used up entirely: "12ms" stops at 'm' and is refused. On refusal p_ru64Value is left as it was.
bool ParseNumber(const std::string &p_strText, uint64_t p_u64Max, uint64_t &p_ru64Value) {
  if (p_strText.empty()) {
    return false;
  }
  char *end = nullptr;
  const unsigned long long value = std::strtoull(p_strText.c_str(), &end, 0);
  // The leading minus is refused here because strtoull would otherwise negate "-1" into the
  // largest unsigned value, which passes the range test when p_u64Max is UINT64_MAX.
  if (end == nullptr || *end != '\0' || value > p_u64Max || p_strText[0] == '-') {
    return false;
  }
  p_ru64Value = value;
  return true;
}

// Accepts a fraction in 0..1 written in any form strtod reads, such as "0.25" or "1e-2". The
// negated range test also refuses NaN, because every comparison with NaN is false. The empty check
// is needed because strtod would read "" as 0 with end already at the terminator.
bool ParseFraction(const std::string &p_strText, double &p_rf64Value) {
  char *end = nullptr;
  const double value = std::strtod(p_strText.c_str(), &end);
  if (p_strText.empty() || end == nullptr || *end != '\0' || !(value >= 0.0 && value <= 1.0)) {
    return false;
  }
  p_rf64Value = value;
  return true;
}

// Reads exactly 16 characters as 8 bytes, most significant first: "0A00000000000001" gives 0A 00
// 00 00 00 00 00 01. Each pair is parsed on its own so a byte cannot take digits from the next,
// and both characters must be consumed, so "0G" is refused. Bytes written before a failing pair
// stay written.
bool ParseHexId(const std::string &p_strText, KTX_DeviceAddress::DeviceId &p_raId) {
  if (p_strText.size() != 16) {
    return false;
  }
  for (size_t i = 0; i < 8; ++i) {
    char pair[3] = {p_strText[2 * i], p_strText[2 * i + 1], 0};
    char *end = nullptr;
    const long value = std::strtol(pair, &end, 16);
    if (end != pair + 2) {
      return false;
    }
    p_raId[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// Adds p_u32Add to the id as one 64-bit big-endian number, rippling the carry from the last byte
// towards the first and stopping once it is spent: an id ending in 00FF plus 1 ends in 0100. The
// --count expansion adds at most 249 here.
void AddToId(KTX_DeviceAddress::DeviceId &p_raId, uint32_t p_u32Add) {
  uint32_t carry = p_u32Add;
  for (int i = 7; i >= 0 && carry != 0; --i) {
    const uint32_t sum = p_raId[static_cast<size_t>(i)] + carry;
    p_raId[static_cast<size_t>(i)] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
}

} // namespace

const char *KTX_SimOptionParser::HelpText() { return c_szHelp; }

// Reads "major.minor.build" within 255, 255 and 65535. Then it reads up to three letters after a
// further dot, and optionally a blank and a build time of exactly c_i32TextLength characters;
// anything else left over is refused. p_roVersion is written only when everything is valid, and a
// version without a time carries a default KTX_DateTime.
int32_t KTX_SimOptionParser::ParseVersion(const std::string &p_strText, KTX_Version &p_roVersion) {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned build = 0;
  // %n stores how many characters the three numbers took, so the rest can be examined; it does not
  // count towards the 3 that sscanf must return.
  int consumed = 0;
  if (std::sscanf(p_strText.c_str(), "%u.%u.%u%n", &major, &minor, &build, &consumed) != 3 || major > 255 ||
      minor > 255 || build > 65535) {
    return KTX_RC_INVALID_PARAMETER;
  }
  std::string rest = p_strText.substr(static_cast<size_t>(consumed));
  // Four bytes so that up to three letters are always followed by a zero.
  char letters[4] = {0, 0, 0, 0};
  if (!rest.empty() && rest[0] == '.') {
    size_t n = 1;
    // Stops at the first non-letter or after three letters, and whatever follows must then be the
    // time part. So "1.2.3.x1" leaves "1" and is refused, while "1.2.3." gives a version with no
    // letters.
    while (n < rest.size() && n <= 3 && std::isalpha(static_cast<unsigned char>(rest[n]))) {
      letters[n - 1] = rest[n];
      ++n;
    }
    rest = rest.substr(n);
  }
  KTX_DateTime built;
  if (!rest.empty()) {
    // The time must follow a single blank and fill the rest exactly, as in " 2017 06 01 12:00:00";
    // a date that FromText reads but IsValid rejects is refused as well.
    if (rest[0] != ' ' || rest.size() != 1 + KTX_DateTime::c_i32TextLength) {
      return KTX_RC_INVALID_PARAMETER;
    }
    built.FromText(rest.c_str() + 1, KTX_DateTime::c_i32TextLength);
    if (!built.IsValid()) {
      return KTX_RC_INVALID_PARAMETER;
    }
  }
  p_roVersion = KTX_Version(static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<uint16_t>(build),
                            letters, built);
  return KTX_RC_OK;
}

int32_t KTX_SimOptionParser::ParseIpv4(const std::string &p_strText, uint32_t &p_ru32Ip) {
  in_addr address {};
  if (inet_pton(AF_INET, p_strText.c_str(), &address) != 1) {
    return KTX_RC_INVALID_PARAMETER;
  }
  p_ru32Ip = ntohl(address.s_addr);
  return KTX_RC_OK;
}

// Builds the options from scratch on each call. Options with a value take it from the following
// word; flags take none. A bad word returns at once through fail and leaves p_roOptions partly
// filled.
int32_t KTX_SimOptionParser::Parse(int p_iArgc, const char *const *p_ppszArgv, KTX_SimOptions &p_roOptions,
                                   std::string &p_rstrError) {
  p_roOptions = KTX_SimOptions();
  // The sensor being defined. It and count are saved into defined by each --sensor and once more
  // after the last word, so there is always at least one sensor.
  KTX_SimSensorConfig current;
  std::vector<std::pair<KTX_SimSensorConfig, uint32_t>> defined;
  uint32_t count = 1;
  // Holds the last --state given anywhere on the line; after parsing it goes to every sensor
  // without a folder of its own, including sensors defined before it.
  std::string sharedState;
  bool stateGiven = false;
  // Stores the reason and yields the error code, so each branch can simply return fail(...).
  auto fail = [&p_rstrError](const std::string &p_strWhy) {
    p_rstrError = p_strWhy;
    return static_cast<int32_t>(KTX_RC_INVALID_PARAMETER);
  };
  for (int i = 1; i < p_iArgc; ++i) {
    const std::string option = p_ppszArgv[i];
    const bool hasValue = i + 1 < p_iArgc;
    // Takes the next word whatever it starts with, so "--clock-offset -5" reads -5. At the end of
    // the line it yields an empty string, which the number, fraction and version parsers refuse.
    auto value = [&]() -> std::string { return hasValue ? std::string(p_ppszArgv[++i]) : std::string(); };
    // Options whose value is optional take the next word only when it is not an option.
    auto optionalValue = [&]() -> std::string {
      if (i + 1 < p_iArgc && p_ppszArgv[i + 1][0] != '-') {
        return p_ppszArgv[++i];
      }
      return std::string();
    };
    // Scratch values shared by the branches that parse a number or a fraction.
    uint64_t number = 0;
    double fraction = 0;
    if (option == "--help" || option == "-h") {
      p_roOptions.bHelp = true;
    } else if (option == "--sensor") {
      // Closes the sensor defined so far, including the one built from the words before the first
      // --sensor. A --sensor at the very end therefore adds one more sensor with every default.
      defined.emplace_back(current, count);
      current = KTX_SimSensorConfig();
      count = 1;
    } else if (option == "--udp") {
      std::string text = optionalValue();
      current.bSerial = false;
      const size_t colon = text.rfind(':');
      std::string host = colon == std::string::npos ? text : text.substr(0, colon);
      if (colon != std::string::npos) {
        if (!ParseNumber(text.substr(colon + 1), 65535, number)) {
          return fail("bad port in --udp " + text);
        }
        current.u16Port = static_cast<uint16_t>(number);
      }
      if (!host.empty() && ParseIpv4(host, current.u32BindIp) != KTX_RC_OK) {
        return fail("bad address in --udp " + text);
      }
    } else if (option == "--pty") {
      current.bSerial = true;
      std::string name = optionalValue();
      if (!name.empty()) {
        current.strBus = name;
      }
    } else if (option == "--com") {
      // 0 is refused, so COM numbers run 1..255.
      if (!ParseNumber(value(), 255, number) || number == 0) {
        return fail("--com takes a port number 1..255");
      }
      current.i32ComPort = static_cast<int32_t>(number);
    } else if (option == "--count") {
      // Applies to the sensor being defined and goes back to 1 at each --sensor.
      if (!ParseNumber(value(), 250, number) || number == 0) {
        return fail("--count takes 1..250");
      }
      count = static_cast<uint32_t>(number);
    } else if (option == "--same-udp") {
      current.bSameUdpLink = true;
    } else if (option == "--get-silent") {
      current.bGetSilent = true;
    } else if (option == "--erase-result") {
      if (!ParseNumber(value(), 65535, number)) {
        return fail("--erase-result takes a result code 0..65535");
      }
      current.i32EraseResult = static_cast<int32_t>(number);
    } else if (option == "--get-result") {
      if (!ParseNumber(value(), 65535, number)) {
        return fail("--get-result takes a result code 0..65535");
      }
      current.i32GetResult = static_cast<int32_t>(number);
    } else if (option == "--model") {
      if (!ParseNumber(value(), 3, number) || number == 0) {
        return fail("--model takes 1, 2 or 3");
      }
      current.u32Model = static_cast<uint32_t>(number);
    } else if (option == "--device-id") {
      if (!ParseHexId(value(), current.aDeviceId)) {
        return fail("--device-id takes 16 hexadecimal digits");
      }
    } else if (option == "--mac") {
      const std::string text = value();
      KTX_DeviceAddress address;
      // SetMacAddress parses the text; only on success are its bytes copied into the sensor's MAC.
      if (address.SetMacAddress(reinterpret_cast<const uint8_t *>(text.c_str()), static_cast<int32_t>(text.size())) !=
          KTX_RC_OK) {
        return fail("--mac takes a MAC address such as 02-54-56-00-00-01");
      }
      current.aMac = address.GetMacAddress();
    } else if (option == "--hardware-version") {
      if (!ParseNumber(value(), 255, number)) {
        return fail("--hardware-version takes 0..255");
      }
      current.u32HardwareVersion = static_cast<uint32_t>(number);
    } else if (option == "--analog-video") {
      if (!ParseNumber(value(), 1, number)) {
        return fail("--analog-video takes 0 or 1");
      }
      current.bAnalogVideo = number != 0;
    } else if (option == "--lens-size" || option == "--pin-out") {
      // Both options share one range check; the conditional below picks which field receives the
      // value.
      if (!ParseNumber(value(), 0xFFFFFFFFu, number)) {
        return fail(option + " takes a number");
      }
      (option == "--lens-size" ? current.u32LensSize : current.u32PinOut) = static_cast<uint32_t>(number);
    } else if (option == "--description") {
      current.strDescription = value();
      std::u16string units;
      size_t at = 0;
      // The UTF-16 form is made only for checking. The text must be valid UTF-8, with at giving
      // the failing position for the message, and its unit count must fit the sensor's description
      // limit.
      if (KTX_SimUtf8::ToUtf16(current.strDescription, units, false, &at) != KTX_RC_OK) {
        return fail("--description takes UTF-8 text (byte " + std::to_string(at + 1) + " is not)");
      }
      // Counted in UTF-16 units, where a character outside the basic plane takes two.
      if (units.size() > KTX_SimSensor::c_szMaxDescriptionUnits) {
        return fail("--description takes at most " + std::to_string(KTX_SimSensor::c_szMaxDescriptionUnits) +
                    " UTF-16 units (" + std::to_string(units.size()) + " given)");
      }
    } else if (option == "--boot-loader-version" || option == "--burn-in-version" || option == "--software-version") {
      // The nested conditional picks which of the three program versions the text sets.
      KTX_Version &target = option == "--boot-loader-version" ? current.oBootLoaderVersion
                            : option == "--burn-in-version"   ? current.oBurnInVersion
                                                              : current.oSoftwareVersion;
      if (ParseVersion(value(), target) != KTX_RC_OK) {
        return fail(option + " takes a version such as 2.3.17.a or \"2.3.17.a 2017 06 01 12:00:00\"");
      }
    } else if (option == "--program") {
      if (!ParseNumber(value(), 3, number) || number == 0) {
        return fail("--program takes 1, 2 or 3");
      }
      current.u32StartProgram = static_cast<uint32_t>(number);
      // Also the program id that --make-software writes into the image, so --program serves both
      // modes of the tool.
      p_roOptions.u32MakeProgram = static_cast<uint32_t>(number);
    } else if (option == "--net-ip" || option == "--net-mask" || option == "--net-gateway") {
      uint32_t &target = option == "--net-ip" ? current.u32NetIp
                         : option == "--net-mask" ? current.u32NetMask
                                                  : current.u32NetGateway;
      if (ParseIpv4(value(), target) != KTX_RC_OK) {
        return fail(option + " takes a dotted IPv4 address");
      }
    } else if (option == "--reboot-ms" || option == "--flash-ms") {
      // Both timings share a ten-minute cap.
      if (!ParseNumber(value(), 600000, number)) {
        return fail(option + " takes milliseconds (at most 600000)");
      }
      (option == "--reboot-ms" ? current.u32RebootMs : current.u32FlashMs) = static_cast<uint32_t>(number);
    } else if (option == "--clock-offset") {
      const std::string text = value();
      // The sign is taken off here because ParseNumber refuses a minus: "-3600" is read as 3600
      // and stored as -3600, a clock one hour behind.
      const bool negative = !text.empty() && text[0] == '-';
      if (!ParseNumber(negative ? text.substr(1) : text, c_u64MaxClockOffsetSeconds, number)) {
        return fail("--clock-offset takes seconds, at most 10 years either way");
      }
      current.i64ClockOffsetSeconds = negative ? -static_cast<int64_t>(number) : static_cast<int64_t>(number);
    } else if (option == "--busy-reads") {
      if (!ParseNumber(value(), 1000, number)) {
        return fail("--busy-reads takes 0..1000");
      }
      current.u32BusyReads = static_cast<uint32_t>(number);
    } else if (option == "--write-takeover-ms") {
      if (!ParseNumber(value(), 600000, number)) {
        return fail("--write-takeover-ms takes milliseconds (at most 600000)");
      }
      current.u32WriteTakeOverMs = static_cast<uint32_t>(number);
    } else if (option == "--flash-errors") {
      if (!ParseNumber(value(), 0xFFFFFFFFu, number)) {
        return fail("--flash-errors takes a count 0..4294967295");
      }
      current.u32FlashErrors = static_cast<uint32_t>(number);
    } else if (option == "--early-end") {
      current.bEarlyEnd = true;
    } else if (option == "--stuck-countdown") {
      current.bStuckCountdown = true;
    } else if (option == "--busy-forever") {
      current.bBusyForever = true;
    } else if (option == "--ignore-reboot") {
      current.bIgnoreReboot = true;
    } else if (option == "--config-state") {
      if (!ParseNumber(value(), 3, number)) {
        return fail("--config-state takes a state 0..3");
      }
      current.i32BootConfigState = static_cast<int32_t>(number);
    } else if (option == "--legacy") {
      current.bLegacy = true;
    } else if (option == "--erase-needs-flash-writer") {
      current.bEraseNeedsFlashWriter = true;
    } else if (option == "--snapshot-result") {
      if (!ParseNumber(value(), 65535, number)) {
        return fail("--snapshot-result takes a result code 0..65535");
      }
      current.i32SnapshotResult = static_cast<int32_t>(number);
    } else if (option == "--bad-snapshot-every") {
      if (!ParseNumber(value(), 1000000, number)) {
        return fail("--bad-snapshot-every takes 0..1000000");
      }
      current.u32BadSnapshotEvery = static_cast<uint32_t>(number);
    } else if (option == "--snapshot-size") {
      int width = 0;
      int height = 0;
      const std::string text = value();
      // sscanf needs both numbers around the x: "320x120" gives width 320 and height 120, and each
      // must lie within 16..2048 by 16..1024.
      if (std::sscanf(text.c_str(), "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 2048 ||
          height > 1024) {
        return fail("--snapshot-size takes WxH, 16..2048 x 16..1024");
      }
      current.i32SnapshotWidth = width;
      current.i32SnapshotHeight = height;
    } else if (option == "--state") {
      // An empty folder name, which is also what a missing value at the end of the line gives, is
      // refused.
      current.strStateFolder = value();
      if (current.strStateFolder.empty()) {
        return fail("--state takes a folder");
      }
      sharedState = current.strStateFolder;
      stateGiven = true;
    } else if (option == "--com-dir") {
      // Accepted as given, with no check, even when empty.
      p_roOptions.strComDir = value();
    } else if (option == "--traffic-log") {
      // "-" selects standard output, else a file name; an empty value is refused.
      p_roOptions.strTrafficLog = value();
      if (p_roOptions.strTrafficLog.empty()) {
        return fail("--traffic-log takes a file or -");
      }
    } else if (option == "--seed") {
      // The seed may use the full 64-bit range.
      if (!ParseNumber(value(), UINT64_MAX, number)) {
        return fail("--seed takes a number");
      }
      p_roOptions.u64Seed = number;
    } else if (option == "--delay-ms") {
      if (!ParseNumber(value(), 60000, number)) {
        return fail("--delay-ms takes milliseconds (at most 60000)");
      }
      p_roOptions.u32FaultDelayMs = static_cast<uint32_t>(number);
    } else if (option.rfind("--drop", 0) == 0 || option.rfind("--delay", 0) == 0 ||
               option.rfind("--duplicate", 0) == 0 || option.rfind("--corrupt", 0) == 0) {
      // Reached by any word starting with --drop, --delay, --duplicate or --corrupt, since rfind
      // at position 0 tests the start. --delay-ms never gets here because its branch comes first;
      // moved below this one, it would be read as kind "delay-ms" and refused. Cutting the two
      // dashes turns "--corrupt-out" into "corrupt-out".
      std::string kind = option.substr(2);
      bool in = true;
      bool out = true;
      // A -in suffix keeps only the inbound direction, -out only the outbound one, and no suffix
      // sets both. So "--corrupt-out 0.1" leaves kind "corrupt" with in false. A misspelt kind
      // such as "--dropx" survives the stripping and is refused below.
      if (kind.size() > 3 && kind.compare(kind.size() - 3, 3, "-in") == 0) {
        out = false;
        kind.resize(kind.size() - 3);
      } else if (kind.size() > 4 && kind.compare(kind.size() - 4, 4, "-out") == 0) {
        in = false;
        kind.resize(kind.size() - 4);
      }
      if (kind != "drop" && kind != "delay" && kind != "duplicate" && kind != "corrupt") {
        return fail("unknown option " + option);
      }
      if (!ParseFraction(value(), fraction)) {
        return fail(option + " takes a fraction 0..1");
      }
      // aoFaults[0] receives the inbound (-in) rates and aoFaults[1] the outbound (-out) ones.
      for (int direction = 0; direction < 2; ++direction) {
        if ((direction == 0 && !in) || (direction == 1 && !out)) {
          continue;
        }
        KTX_SimFaultRates &rates = p_roOptions.aoFaults[direction];
        (kind == "drop" ? rates.f64Drop : kind == "delay" ? rates.f64Delay : kind == "duplicate" ? rates.f64Duplicate
                                                                                                 : rates.f64Corrupt) =
            fraction;
      }
    } else if (option == "--make-software") {
      // Names the software file to make instead of running sensors; --program, --version and
      // --body-bytes give its program id, version and body length.
      p_roOptions.strMakeSoftware = value();
      if (p_roOptions.strMakeSoftware.empty()) {
        return fail("--make-software takes a file name");
      }
    } else if (option == "--version") {
      if (ParseVersion(value(), p_roOptions.oMakeVersion) != KTX_RC_OK) {
        return fail("--version takes a version such as 2.4.0.b");
      }
    } else if (option == "--body-bytes") {
      // At most 0x400000 bytes, that is 4 MiB.
      if (!ParseNumber(value(), 0x400000, number)) {
        return fail("--body-bytes takes 0..4194304");
      }
      p_roOptions.u32MakeBodyLength = static_cast<uint32_t>(number);
    } else {
      // Any word that is not a known option is refused, including a stray extra value after an
      // option that takes one.
      return fail("unknown option " + option);
    }
  }
  // Saves the last sensor, which no --sensor closes.
  defined.emplace_back(current, count);
  // config refers into defined, so the shared state folder is filled in once before all its copies
  // are made from it.
  for (auto &[config, n] : defined) {
    // A state folder given for one sensor holds every sensor's state (each in its own subfolder).
    if (config.strStateFolder.empty() && stateGiven) {
      config.strStateFolder = sharedState;
    }
    // Expands one definition into n sensors: copy k adds k to the device id and to the MAC's last
    // byte, which wraps past 0xFF without carrying. With --count 3 from 0A00000000000001 and
    // 02-54-56-00-00-01, the ids end in 01, 02, 03 and so do the MACs.
    for (uint32_t k = 0; k < n; ++k) {
      KTX_SimSensorConfig copy = config;
      AddToId(copy.aDeviceId, k);
      copy.aMac[5] = static_cast<uint8_t>(copy.aMac[5] + k);
      if (!copy.bSerial && !copy.bSameUdpLink) {
        copy.u32BindIp = config.u32BindIp + k;
        copy.bSharePreviousPort = k > 0 && config.u16Port == 0;
      }
      p_roOptions.voSensors.push_back(copy);
    }
  }
  return KTX_RC_OK;
}

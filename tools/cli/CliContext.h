#pragma once
// What every command shares: the global options, the output, and the program's
// start-up and shutdown (the same log, settings and communication engine as the
// desktop program). The channel list is the one the wizard model would own.

#include "CliOutput.h"

#include <memory>
#include <string>

class KTX_ChannelList;
class KTX_RuntimeDriver;

class CCliContext {
public:
  struct Options {
    std::string strSettings; // the settings store file; empty: the per-user one
    bool bJson = false;
    bool bLegacy = false;
    std::string strDeviceId; // reach the sensor through broadcast filtered by this id
    bool bQuiet = false;
    // A hard cap on a transfer, install, erase or reboot; 0: none (each step is bounded).
    uint32_t u32TimeoutSeconds = 0;
    // The debug log; empty: a per-process file in the temporary folder.
    std::string strLog;
  };

  CCliContext();
  ~CCliContext();
  CCliContext(const CCliContext &) = delete;
  CCliContext &operator=(const CCliContext &) = delete;

  Options &GetOptions() { return c_oOptions; }
  // The debug log's file, once started.
  const std::string &GetLogFileName() const { return c_strLogFileName; }
  // The output, following the options as parsed so far.
  CCliOutput &GetOutput() {
    c_oOutput.SetJson(c_oOptions.bJson);
    c_oOutput.SetQuiet(c_oOptions.bQuiet);
    return c_oOutput;
  }

  // Runs the start-up sequence once (later calls return its first result); a
  // failure is reported through the output and its exit status returned.
  int StartUp();
  // The shutdown sequence: channels closed, then the driver's steps (leak
  // report included). Safe without a start-up; runs once.
  void ShutDown();
  // Valid after a successful StartUp.
  KTX_ChannelList &GetChannels() { return *c_poChannels; }

private:
  Options c_oOptions;
  std::string c_strLogFileName;
  CCliOutput c_oOutput;
  std::unique_ptr<KTX_RuntimeDriver> c_poDriver;
  std::unique_ptr<KTX_ChannelList> c_poChannels;
  int c_iStartResult;
};

#pragma once
// Runs a fleet command's work over the communication engine the rest of the
// program uses: each link is searched by a discovery of its own, and every
// sensor found gets one job of the kind asked for, as KTX_FleetSchedule allows:
// at most N at once over Ethernet, one at a time per RS-485 line. No thread
// and no socket is made per sensor: the Ethernet work shares a pool of at
// most N channels, and the sensors of a line share the line's channel.
//
// The runner only starts work and books its end: every search and job is a
// child of the caller's parent machine, whose notifications the caller
// receives and hands back through OnEnded. A failing sensor or link is a row
// of its own and never stops the others. To stop, the caller calls Stop (nothing
// more starts) and aborts the parent's children; the running ones still end
// through OnEnded.
//
// Used from one thread (the caller's); the machines run on the reactor threads.

#include "fleet/FleetRow.h"
#include "fleet/FleetSchedule.h"
#include "link/DeviceAddress.h"
#include "link/TransportList.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KTX_Channel;
class KTX_ChannelList;
class KTX_DeviceAddress;
class KTX_StateMachine;
struct KTX_OperationOutcome;

// What the runner does with each sensor found.
enum class KTX_FleetJobKind {
  Clock,   // read the clock (a scan), and set it when asked (KTX_FleetClockJob)
  Backup,  // read the configuration and a snapshot when asked (KTX_FleetBackupJob); the row keeps them
  Restore, // give each sensor its configuration from fnRestoreSource back (KTX_FleetRestoreJob)
  Install, // install a software file on each sensor that runs its program (KTX_FleetInstallJob)
};

class KTX_FleetRunner {
public:
  struct Settings {
    KTX_FleetJobKind eJob = KTX_FleetJobKind::Clock;
    uint32_t u32Parallel = 8;
    // A backup also reads a snapshot.
    bool bSnapshots = false;
    // A restore's configuration for the sensor of this id: KTX_RC_OK with its
    // bytes; KTX_RC_ITEM_NOT_FOUND when it is to be left alone (the reason in
    // the text); any other code fails the sensor with the text. A dry run only
    // reads what each sensor holds: the row keeps it.
    std::function<int32_t(const KTX_DeviceAddress::DeviceId &, std::vector<uint8_t> &, std::string &)> fnRestoreSource;
    bool bDryRun = false;
    // An install's software file, the program it holds, and whether a sensor
    // that runs its version already gets it again.
    std::string strSoftwareFile;
    uint32_t u32SoftwareProgramId = 0;
    bool bForce = false;
    // Only the sensors of these ids are worked on (none: every one); the others are skipped.
    std::vector<KTX_DeviceAddress::DeviceId> vOnly;
    // What brings a sensor left out of its normal program back, followed by
    // its link, for the rows of failed writes.
    std::string strBringBack = "tarnvel reboot";
    // Judge each clock against i32MaxDriftSeconds (a scan only reads them), and
    // with bSetClocks set those further off.
    bool bCheckClocks = false;
    bool bSetClocks = false;
    int32_t i32MaxDriftSeconds = 2;
  };

  // The engine keeps a table of a few transports per kind of link, and every
  // pooled channel holds one: Ethernet work runs at most this many at once,
  // whatever the parallel setting asks for.
  static constexpr uint32_t c_u32MaxEthernetChannels = KTX_TransportList::c_i32MaxTransports;

  KTX_FleetRunner(KTX_ChannelList &p_roChannels, KTX_StateMachine *p_poParent, const Settings &p_roSettings);
  ~KTX_FleetRunner();
  KTX_FleetRunner(const KTX_FleetRunner &) = delete;
  KTX_FleetRunner &operator=(const KTX_FleetRunner &) = delete;

  // A link to search, named p_strName in the rows, with the addresses it
  // stands for (an Ethernet link may stand for one broadcast address per
  // adapter); references are taken.
  void AddLink(const std::string &p_strName, const std::vector<KTX_DeviceAddress *> &p_vpoAddresses);
  // A sensor known by its device id at a single address (an IP address[:port]
  // or one COM port), reached there without a search: its state is read by
  // its id, then its job runs. Its row is named p_strName.
  void AddSensor(const std::string &p_strName, const KTX_DeviceAddress &p_roAddress);
  // Starts every search and job the schedule allows now.
  void Start();
  // A machine of the parent ended in p_i32State with p_i32Result; false when it
  // is none of this runner's. Starts what may start next.
  bool OnEnded(KTX_StateMachine *p_poMachine, int32_t p_i32State, int32_t p_i32Result);
  // Nothing more starts: links and sensors still waiting are skipped with p_strReason.
  void Stop(const std::string &p_strReason);

  // The searches and jobs running now.
  std::vector<KTX_StateMachine *> GetRunning() const;
  // What runs now, for a live display: the link, the sensor's row (none for a
  // search) and the machine, whose state StepText names.
  struct Running {
    std::string strLink;
    const KTX_FleetRow *poRow;
    KTX_StateMachine *poMachine;
  };
  std::vector<Running> GetRunningWork() const;
  // Searches and jobs that wait for their turn.
  size_t GetWaitingCount() const { return c_oSchedule.GetWaitingCount(); }
  // What a search or job in p_i32State does, in a few words.
  static const char *StepText(int32_t p_i32State);
  // Every search and job has ended.
  bool IsFinished() const { return c_oSchedule.IsIdle(); }
  // In the order of the links, each link's sensors in the order found.
  std::vector<const KTX_FleetRow *> GetRows() const;
  std::vector<KTX_FleetRow *> GetRows();

  // The class types of the machines the parent is to report, and the states
  // in which they end (besides 259 and 264). A known sensor's state read is one.
  static std::vector<int32_t> WatchedClassTypes();
  static std::vector<int32_t> EndStates();

private:
  struct Link {
    std::string strName;
    std::vector<KTX_DeviceAddress *> vpoAddresses;
    // Its rows: the sensors found, or the row of the link itself.
    std::vector<std::unique_ptr<KTX_FleetRow>> vpoRows;
  };
  struct Work {
    size_t uLink;
    KTX_FleetRow *poRow;                   // a job's row; none for a search
    KTX_StateMachine *poMachine = nullptr; // with the creator's reference while it runs
    KTX_Channel *poPoolChannel = nullptr;  // the pool channel it holds
    bool bReach = false;                   // a known sensor whose state is read before its job
  };

  void StartWork(size_t p_uWork);
  int32_t StartSearch(Work &p_roWork);
  int32_t StartJob(Work &p_roWork);
  // A known sensor's state read, on the channel its job then uses.
  int32_t StartReach(Work &p_roWork);
  // The state read ended: the job starts, or the row fails. False when the work has ended.
  bool ReachEnded(Work &p_roWork, int32_t p_i32State, int32_t p_i32Result);
  // The channel of the RS-485 line p_roAddress is on, opened once for all its known sensors.
  int32_t LineChannel(const KTX_DeviceAddress &p_roAddress, KTX_Channel *&p_rpoChannel);
  // Takes the row's outcome from its device state as found; true when its job may run.
  bool Admit(KTX_FleetRow &p_roRow);
  void SearchEnded(Work &p_roWork, int32_t p_i32State, int32_t p_i32Result);
  void JobEnded(Work &p_roWork, int32_t p_i32State, int32_t p_i32Result);
  void ClockJobEnded(KTX_FleetRow &p_roRow, KTX_StateMachine &p_roJob);
  void RestoreJobEnded(KTX_FleetRow &p_roRow, KTX_StateMachine &p_roJob, bool p_bFinished, int32_t p_i32Result);
  void InstallJobEnded(KTX_FleetRow &p_roRow, KTX_StateMachine &p_roJob, bool p_bFinished, int32_t p_i32Result);
  // The row's reason for a write that failed or was stopped: where it left the sensor.
  std::string WhereLeft(const KTX_FleetRow &p_roRow, const KTX_OperationOutcome &p_roOutcome) const;
  // Ends the work: its machine and pool channel given back.
  void Release(Work &p_roWork);
  // An open Ethernet channel from the pool, made when none is free.
  int32_t TakePoolChannel(const KTX_DeviceAddress &p_roAddress, KTX_Channel *&p_rpoChannel);
  bool IsKnownDevice(const KTX_DeviceState &p_roDevice) const;

  KTX_ChannelList &c_roChannels;
  KTX_StateMachine *c_poParent;
  Settings c_oSettings;
  KTX_FleetSchedule c_oSchedule;
  std::vector<std::unique_ptr<Link>> c_vpoLinks;
  // Indexed as the schedule's jobs; a deque, so that adding work keeps the work at hand in place.
  std::deque<Work> c_voWork;
  std::vector<KTX_Channel *> c_vpoFreeChannels;
  // The channels of the RS-485 lines of known sensors, by port.
  std::vector<std::pair<int32_t, KTX_Channel *>> c_voLines;
  bool c_bStopped = false;
  std::string c_strStopReason;
};

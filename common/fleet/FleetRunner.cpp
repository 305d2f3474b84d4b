/*
 * Runs one fleet job over many links and sensors. Each entry of c_voWork is either a search of a
 * link (no row), a reach of a sensor added by its address (bReach), or a job on a sensor's row.
 * Every c_oSchedule.Add is paired with one c_voWork.push_back, so a schedule index is also the
 * index of its work. Machines report their end to c_poParent, which calls OnEnded; that records
 * the outcome, frees the machine and a pooled Ethernet channel, finishes the schedule slot and
 * starts what the schedule releases next.
 */
#include "fleet/FleetRunner.h"

#include "fleet/FleetBackupJob.h"
#include "fleet/FleetClockJob.h"
#include "fleet/FleetInstallJob.h"
#include "fleet/FleetRestoreJob.h"
#include "link/Channel.h"
#include "link/ChannelList.h"
#include "link/DeviceAddress.h"
#include "operations/ComLearn.h"
#include "operations/ComLearnChannel.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "operations/DeviceValueTexts.h"
#include "operations/OperationOutcome.h"
#include "runtime/BaseClass.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cstdlib>

// The schedule is given the smaller of the asked parallelism and c_u32MaxEthernetChannels, so
// asking for more than that cap runs at the cap.
KTX_FleetRunner::KTX_FleetRunner(KTX_ChannelList &p_roChannels, KTX_StateMachine *p_poParent,
                                 const Settings &p_roSettings)
    : c_roChannels(p_roChannels), c_poParent(p_poParent), c_oSettings(p_roSettings),
      c_oSchedule(std::min<uint32_t>(p_roSettings.u32Parallel, c_u32MaxEthernetChannels)) {}

// Each live machine is removed from the parent before Release deletes it; the address references
// are the ones AddLink took.
KTX_FleetRunner::~KTX_FleetRunner() {
  for (Work &work : c_voWork) {
    if (work.poMachine != nullptr) {
      work.poMachine->DeregisterParent(c_poParent);
      Release(work);
    }
  }
  for (const std::unique_ptr<Link> &link : c_vpoLinks) {
    for (KTX_DeviceAddress *address : link->vpoAddresses) address->DecReferenceCount();
  }
}

// The base classes of the machines this runner starts: the search, the jobs, and the state reader.
std::vector<int32_t> KTX_FleetRunner::WatchedClassTypes() {
  return {KTX_BASE_CLASS_COM_LEARN, KTX_BASE_CLASS_STATE_MACHINE, KTX_BASE_CLASS_DEVICE_STATE_READER};
}

// The finished state of each kind of machine started here.
std::vector<int32_t> KTX_FleetRunner::EndStates() {
  return {KTX_CL_STATE_FINISHED,  KTX_FCJ_STATE_FINISHED, KTX_FBJ_STATE_FINISHED,
          KTX_FRJ_STATE_FINISHED, KTX_FIJ_STATE_FINISHED, KTX_DSR_STATE_FINISHED};
}

// The work's link index is taken before the push, so it equals the index the link gets in
// c_vpoLinks.
void KTX_FleetRunner::AddLink(const std::string &p_strName, const std::vector<KTX_DeviceAddress *> &p_vpoAddresses) {
  auto link = std::make_unique<Link>();
  link->strName = p_strName;
  for (KTX_DeviceAddress *address : p_vpoAddresses) {
    address->IncReferenceCount();
    link->vpoAddresses.push_back(address);
  }
  // An Ethernet search takes a place of the Ethernet lane; any other link is a
  // lane of its own while it is searched.
  const bool ethernet = !p_vpoAddresses.empty() && p_vpoAddresses.front()->GetKind() == KTX_ADDRESS_ETHERNET;
  c_oSchedule.Add(ethernet ? nullptr : link.get());
  c_voWork.push_back(Work{c_vpoLinks.size(), nullptr});
  c_vpoLinks.push_back(std::move(link));
}

// Caches channels by the address's first port, so every sensor on the same line gets the same
// channel. A KTX_RC_INVALID_CALL from Open counts as success; only channels that ended in success
// are cached.
int32_t KTX_FleetRunner::LineChannel(const KTX_DeviceAddress &p_roAddress, KTX_Channel *&p_rpoChannel) {
  for (const auto &[port, channel] : c_voLines) {
    if (port == p_roAddress.GetFirstPort()) {
      p_rpoChannel = channel;
      return KTX_RC_OK;
    }
  }
  int32_t rc = c_roChannels.AddChannel(p_roAddress, p_rpoChannel);
  if (rc == KTX_RC_OK && p_rpoChannel->GetProtocol() == nullptr) {
    rc = p_rpoChannel->Open();
    if (rc == KTX_RC_INVALID_CALL) rc = KTX_RC_OK;
  }
  if (rc == KTX_RC_OK) c_voLines.emplace_back(p_roAddress.GetFirstPort(), p_rpoChannel);
  return rc;
}

// Adds a sensor known by its address without a search: its work starts as a reach that reads its
// state by device id before the job. When its line channel cannot be had, the row is failed and
// neither a schedule slot nor a work is added.
void KTX_FleetRunner::AddSensor(const std::string &p_strName, const KTX_DeviceAddress &p_roAddress) {
  auto link = std::make_unique<Link>();
  link->strName = p_strName;
  auto *device = new KTX_DeviceState(false);
  device->SetAddress(p_roAddress);
  device->SetDeviceId(p_roAddress.GetDeviceId());
  link->vpoRows.push_back(std::make_unique<KTX_FleetRow>(p_strName, device));
  // The row holds the reference from here on.
  device->Delete();
  KTX_FleetRow &row = *link->vpoRows.back();
  const size_t index = c_vpoLinks.size();
  c_vpoLinks.push_back(std::move(link));
  // The sensors of a line share its channel: one at a time on it.
  const void *lane = nullptr;
  if (p_roAddress.GetKind() != KTX_ADDRESS_ETHERNET) {
    KTX_Channel *channel = nullptr;
    const int32_t rc = LineChannel(p_roAddress, channel);
    if (rc != KTX_RC_OK) {
      row.SetOutcome(KTX_FleetOutcome::Failed, rc, "cannot open " + p_strName);
      return;
    }
    device->SetChannel(channel);
    lane = channel;
  }
  c_oSchedule.Add(lane);
  Work work{index, &row};
  work.bReach = true;
  c_voWork.push_back(work);
}

// After Stop nothing more starts. Otherwise every work the schedule hands out is started until
// Next gives c_uNone.
void KTX_FleetRunner::Start() {
  if (c_bStopped) return;
  for (size_t next = c_oSchedule.Next(); next != KTX_FleetSchedule::c_uNone; next = c_oSchedule.Next()) {
    StartWork(next);
  }
}

void KTX_FleetRunner::StartWork(size_t p_uWork) {
  Work &work = c_voWork[p_uWork];
  // A work without a row is a search; a row still to be reached gets the state reader; otherwise
  // the job.
  const int32_t rc = work.poRow == nullptr ? StartSearch(work) : work.bReach ? StartReach(work) : StartJob(work);
  // On failure the slot is released here; Start's loop then asks the schedule again and can reuse
  // it.
  if (rc == KTX_RC_OK) return;
  if (work.poRow == nullptr) {
    Link &link = *c_vpoLinks[work.uLink];
    // A failed search has no row yet, so a row without a device is added to carry the failure.
    link.vpoRows.push_back(std::make_unique<KTX_FleetRow>(link.strName, nullptr));
    link.vpoRows.back()->SetOutcome(KTX_FleetOutcome::Failed, rc, "cannot search " + link.strName);
  } else {
    work.poRow->SetOutcome(KTX_FleetOutcome::Failed, rc, "cannot start");
  }
  Release(work);
  c_oSchedule.Finish(p_uWork);
}

// Reuses the channel most recently returned by Release before adding a new one to the list.
int32_t KTX_FleetRunner::TakePoolChannel(const KTX_DeviceAddress &p_roAddress, KTX_Channel *&p_rpoChannel) {
  if (!c_vpoFreeChannels.empty()) {
    p_rpoChannel = c_vpoFreeChannels.back();
    c_vpoFreeChannels.pop_back();
    return KTX_RC_OK;
  }
  int32_t rc = c_roChannels.AddChannel(p_roAddress, p_rpoChannel);
  if (rc == KTX_RC_OK && p_rpoChannel->GetProtocol() == nullptr) {
    rc = p_rpoChannel->Open();
    if (rc == KTX_RC_INVALID_CALL) rc = KTX_RC_OK;
  }
  // A channel that did not open is the list's to close; it is not pooled.
  return rc;
}

int32_t KTX_FleetRunner::StartSearch(Work &p_roWork) {
  Link &link = *c_vpoLinks[p_roWork.uLink];
  if (link.vpoAddresses.empty()) return KTX_RC_INVALID_PARAMETER;
  const KTX_DeviceAddress &first = *link.vpoAddresses.front();
  KTX_Channel *channel = nullptr;
  int32_t rc = KTX_RC_OK;
  // Every address of the link is searched on the one channel chosen from the kind of its first
  // address.
  if (first.GetKind() == KTX_ADDRESS_ETHERNET) {
    rc = TakePoolChannel(first, channel);
    if (rc == KTX_RC_OK) p_roWork.poPoolChannel = channel;
  } else if (first.GetKind() == KTX_ADDRESS_OFFLINE) {
    rc = c_roChannels.GetChannel(first, channel);
  } else {
    // The line's own channel: its sensors' jobs use it after the search.
    rc = c_roChannels.AddChannel(first, channel);
    if (rc == KTX_RC_OK && channel->GetProtocol() == nullptr) {
      rc = channel->Open();
      if (rc == KTX_RC_INVALID_CALL) rc = KTX_RC_OK;
    }
  }
  if (rc != KTX_RC_OK) return rc;
  auto *learn = new KTX_ComLearn();
  p_roWork.poMachine = learn;
  for (KTX_DeviceAddress *address : link.vpoAddresses) {
    rc = learn->AddLink(channel, address);
    // Returning here leaves the search in poMachine unregistered; StartWork's Release deletes it.
    if (rc != KTX_RC_OK) return rc;
  }
  learn->RegisterParent(c_poParent);
  rc = learn->Run();
  if (rc == KTX_RC_IN_PROGRESS) rc = KTX_RC_OK;
  if (rc != KTX_RC_OK) learn->DeregisterParent(c_poParent);
  return rc;
}

// Picks the job from c_oSettings.eJob; any kind other than backup, install and restore gets the
// clock job. Run's result is not checked because the job reports any end, so this returns
// KTX_RC_OK once the job exists.
int32_t KTX_FleetRunner::StartJob(Work &p_roWork) {
  KTX_DeviceState *device = p_roWork.poRow->GetDevice();
  KTX_DeviceAddress address;
  address.SetStackVariable();
  device->GetAddress(address);
  // A known sensor keeps the pool channel its state was read on.
  if (address.GetKind() == KTX_ADDRESS_ETHERNET && p_roWork.poPoolChannel == nullptr) {
    KTX_Channel *channel = nullptr;
    const int32_t rc = TakePoolChannel(address, channel);
    if (rc != KTX_RC_OK) return rc;
    p_roWork.poPoolChannel = channel;
    device->SetChannel(channel);
  }
  KTX_StateMachine *job = nullptr;
  if (c_oSettings.eJob == KTX_FleetJobKind::Backup) {
    job = new KTX_FleetBackupJob(device, c_oSettings.bSnapshots);
  } else if (c_oSettings.eJob == KTX_FleetJobKind::Install) {
    job = new KTX_FleetInstallJob(device, c_oSettings.strSoftwareFile, c_oSettings.bForce);
  } else if (c_oSettings.eJob == KTX_FleetJobKind::Restore) {
    // Takes the configuration Admit stored in the row, leaving the row without a backup until
    // RestoreJobEnded stores the bytes held before.
    job = new KTX_FleetRestoreJob(device, p_roWork.poRow->TakeBackup().vu8Configuration, c_oSettings.bDryRun);
  } else {
    // The clock is set only when it is both checked and set.
    job = new KTX_FleetClockJob(device, c_oSettings.bCheckClocks && c_oSettings.bSetClocks,
                                c_oSettings.i32MaxDriftSeconds);
  }
  p_roWork.poMachine = job;
  job->RegisterParent(c_poParent);
  // The job reports every end, a failure to start included.
  job->Run();
  return KTX_RC_OK;
}

// Only an Ethernet sensor needs a pooled channel here; a line sensor got its line's channel in
// AddSensor. The pooled channel stays in the work, so StartJob does not take another.
int32_t KTX_FleetRunner::StartReach(Work &p_roWork) {
  KTX_DeviceState *device = p_roWork.poRow->GetDevice();
  KTX_DeviceAddress address;
  address.SetStackVariable();
  device->GetAddress(address);
  if (address.GetKind() == KTX_ADDRESS_ETHERNET) {
    KTX_Channel *channel = nullptr;
    const int32_t rc = TakePoolChannel(address, channel);
    if (rc != KTX_RC_OK) return rc;
    p_roWork.poPoolChannel = channel;
    device->SetChannel(channel);
  }
  auto *reader = new KTX_DeviceStateReader();
  p_roWork.poMachine = reader;
  const int32_t rc = reader->Start(device, KTX_ComLearnChannel::c_au16StateItems,
                                   KTX_ComLearnChannel::c_i32StateItemCount, c_poParent);
  return rc == KTX_RC_IN_PROGRESS ? KTX_RC_OK : rc;
}

// Returns true when the same work goes on with its job, in which case OnEnded must neither release
// it nor finish its slot. The reader is deleted here so poMachine can take the job. Example: state
// KTX_SM_STATE_ABORTED with result KTX_RC_OK gives code KTX_RC_ABORTED and the reason "stopped".
bool KTX_FleetRunner::ReachEnded(Work &p_roWork, int32_t p_i32State, int32_t p_i32Result) {
  p_roWork.bReach = false;
  p_roWork.poMachine->Delete();
  p_roWork.poMachine = nullptr;
  KTX_FleetRow &row = *p_roWork.poRow;
  if (p_i32State != KTX_DSR_STATE_FINISHED || p_i32Result != KTX_RC_OK) {
    const int32_t code = p_i32Result != KTX_RC_OK ? p_i32Result : KTX_RC_ABORTED;
    row.SetOutcome(KTX_FleetOutcome::Failed, code,
                   p_i32State == KTX_SM_STATE_ABORTED ? "stopped"
                                                      : "not reached by its device id at " + row.GetLink() +
                                                            "; a fleet scan of the link finds it where it is now");
    return false;
  }
  if (!Admit(row)) return false;
  const int32_t rc = StartJob(p_roWork);
  if (rc != KTX_RC_OK) {
    row.SetOutcome(KTX_FleetOutcome::Failed, rc, "cannot start");
    return false;
  }
  return true;
}

// Safe to call twice: both members are cleared. Line channels never sit in poPoolChannel, so only
// pooled Ethernet channels go back to the free list.
void KTX_FleetRunner::Release(Work &p_roWork) {
  if (p_roWork.poMachine != nullptr) {
    p_roWork.poMachine->Delete();
    p_roWork.poMachine = nullptr;
  }
  if (p_roWork.poPoolChannel != nullptr) {
    c_vpoFreeChannels.push_back(p_roWork.poPoolChannel);
    p_roWork.poPoolChannel = nullptr;
  }
}

// Returns false for a machine no work holds, so the caller can treat it as not this runner's. The
// release, Finish and Start that follow free the lane and start waiting work, including the jobs a
// finished search just added.
bool KTX_FleetRunner::OnEnded(KTX_StateMachine *p_poMachine, int32_t p_i32State, int32_t p_i32Result) {
  if (p_poMachine == nullptr) return false;
  for (size_t i = 0; i < c_voWork.size(); ++i) {
    Work &work = c_voWork[i];
    if (work.poMachine != p_poMachine) continue;
    if (work.poRow == nullptr) {
      SearchEnded(work, p_i32State, p_i32Result);
    } else if (work.bReach) {
      // Its job runs on in the same place of the schedule.
      if (ReachEnded(work, p_i32State, p_i32Result)) return true;
    } else {
      JobEnded(work, p_i32State, p_i32Result);
    }
    Release(work);
    c_oSchedule.Finish(i);
    Start();
    return true;
  }
  return false;
}

// Matches by device id across all rows of all links; rows without a device are passed over.
bool KTX_FleetRunner::IsKnownDevice(const KTX_DeviceState &p_roDevice) const {
  const KTX_DeviceAddress::DeviceId id = p_roDevice.GetDeviceId();
  for (const std::unique_ptr<Link> &link : c_vpoLinks) {
    for (const std::unique_ptr<KTX_FleetRow> &row : link->vpoRows) {
      if (row->GetDevice() != nullptr && row->GetDevice()->GetDeviceId() == id) return true;
    }
  }
  return false;
}

// A search that did not finish leaves one failed row without a device. Each new device gets a row
// whether or not Admit lets it run, so skipped sensors still show; only admitted ones get a work.
// The rows are owned through unique_ptr, so &row stays valid as vpoRows grows.
void KTX_FleetRunner::SearchEnded(Work &p_roWork, int32_t p_i32State, int32_t p_i32Result) {
  Link &link = *c_vpoLinks[p_roWork.uLink];
  if (p_i32State != KTX_CL_STATE_FINISHED) {
    link.vpoRows.push_back(std::make_unique<KTX_FleetRow>(link.strName, nullptr));
    const int32_t code = p_i32Result != KTX_RC_OK ? p_i32Result : KTX_RC_ABORTED;
    link.vpoRows.back()->SetOutcome(KTX_FleetOutcome::Failed, code, "searching " + link.strName);
    return;
  }
  auto *learn = static_cast<KTX_ComLearn *>(p_roWork.poMachine);
  for (int32_t i = 0; i < learn->GetDeviceCount(); ++i) {
    KTX_DeviceState *device = learn->GetDevice(i);
    // Found on an earlier link (or twice on this one): listed once.
    if (device == nullptr || IsKnownDevice(*device)) continue;
    link.vpoRows.push_back(std::make_unique<KTX_FleetRow>(link.strName, device));
    KTX_FleetRow &row = *link.vpoRows.back();
    if (!Admit(row)) continue;
    KTX_DeviceAddress address;
    address.SetStackVariable();
    device->GetAddress(address);
    // The sensors of a line share its channel: one job at a time on it.
    const void *lane = address.GetKind() == KTX_ADDRESS_ETHERNET ? nullptr : device->GetChannel();
    c_oSchedule.Add(lane);
    c_voWork.push_back(Work{p_roWork.uLink, &row});
  }
  // Also empty when every device found was already listed under an earlier link.
  if (link.vpoRows.empty()) {
    link.vpoRows.push_back(std::make_unique<KTX_FleetRow>(link.strName, nullptr));
    link.vpoRows.back()->SetOutcome(KTX_FleetOutcome::Failed, KTX_RC_ITEM_NOT_FOUND,
                                    "no sensor answered on " + link.strName);
  }
}

// Returns true only when the job should run; otherwise it sets the row's outcome. The checks run
// in order and the first that holds decides, so a state read error wins over everything and a
// simulated sensor is judged before Stop or --only. Example: an install whose file holds another
// program than the sensor runs is skipped with both program texts.
bool KTX_FleetRunner::Admit(KTX_FleetRow &p_roRow) {
  KTX_DeviceState *device = p_roRow.GetDevice();
  KTX_DeviceAddress address;
  address.SetStackVariable();
  device->GetAddress(address);
  if (device->GetLastError() != KTX_RC_OK) {
    p_roRow.SetOutcome(KTX_FleetOutcome::Failed, device->GetLastError(), "its state could not be read");
  } else if (address.GetKind() == KTX_ADDRESS_OFFLINE) {
    // A simulated sensor shows what it was made with: it has no clock to
    // read or set, and keeps no configuration to back up.
    if (c_oSettings.eJob == KTX_FleetJobKind::Backup) {
      p_roRow.SetOutcome(KTX_FleetOutcome::Skipped, 0, "a simulated sensor keeps nothing to back up");
    } else if (c_oSettings.bCheckClocks) {
      p_roRow.SetOutcome(KTX_FleetOutcome::Skipped, 0, "a simulated sensor has no clock");
    } else {
      p_roRow.SetOutcome(KTX_FleetOutcome::Done);
    }
  } else if (c_bStopped) {
    p_roRow.SetOutcome(KTX_FleetOutcome::Skipped, 0, c_strStopReason);
  } else if (!c_oSettings.vOnly.empty() && std::find(c_oSettings.vOnly.begin(), c_oSettings.vOnly.end(),
                                                     device->GetDeviceId()) == c_oSettings.vOnly.end()) {
    p_roRow.SetOutcome(KTX_FleetOutcome::Skipped, 0, "not among --only");
  } else if (c_oSettings.eJob == KTX_FleetJobKind::Install &&
             device->GetProgramId() != c_oSettings.u32SoftwareProgramId) {
    p_roRow.SetOutcome(KTX_FleetOutcome::Skipped, 0,
                       "runs the " + KTX_DeviceValueTexts::ProgramId(static_cast<int32_t>(device->GetProgramId())) +
                           " program; the file holds the " +
                           KTX_DeviceValueTexts::ProgramId(static_cast<int32_t>(c_oSettings.u32SoftwareProgramId)) +
                           " program");
  } else if (c_oSettings.eJob == KTX_FleetJobKind::Restore) {
    // The configuration to give back waits in the row for the job.
    KTX_FleetBackup target;
    std::string why;
    // Without a source function the result is KTX_RC_ITEM_NOT_FOUND, so the sensor is skipped with
    // an empty reason.
    const int32_t rc = c_oSettings.fnRestoreSource
                           ? c_oSettings.fnRestoreSource(device->GetDeviceId(), target.vu8Configuration, why)
                           : KTX_RC_ITEM_NOT_FOUND;
    if (rc == KTX_RC_ITEM_NOT_FOUND) {
      p_roRow.SetOutcome(KTX_FleetOutcome::Skipped, 0, why);
    } else if (rc != KTX_RC_OK) {
      p_roRow.SetOutcome(KTX_FleetOutcome::Failed, rc, why);
    } else {
      target.bHasConfiguration = true;
      p_roRow.SetBackup(std::move(target));
      return true;
    }
  } else {
    return true;
  }
  return false;
}

// Restore and install have their own endings; backup and clock share the check against their
// finished state.
void KTX_FleetRunner::JobEnded(Work &p_roWork, int32_t p_i32State, int32_t p_i32Result) {
  KTX_FleetRow &row = *p_roWork.poRow;
  const bool backup = c_oSettings.eJob == KTX_FleetJobKind::Backup;
  if (c_oSettings.eJob == KTX_FleetJobKind::Restore) {
    RestoreJobEnded(row, *p_roWork.poMachine, p_i32State == KTX_FRJ_STATE_FINISHED, p_i32Result);
    return;
  }
  if (c_oSettings.eJob == KTX_FleetJobKind::Install) {
    InstallJobEnded(row, *p_roWork.poMachine, p_i32State == KTX_FIJ_STATE_FINISHED, p_i32Result);
    return;
  }
  const int32_t finished = backup ? int32_t{KTX_FBJ_STATE_FINISHED} : int32_t{KTX_FCJ_STATE_FINISHED};
  if (p_i32State != finished) {
    const int32_t code = p_i32Result != KTX_RC_OK ? p_i32Result : KTX_RC_ABORTED;
    row.SetOutcome(KTX_FleetOutcome::Failed, code, p_i32State == KTX_SM_STATE_ABORTED ? "stopped" : "");
    return;
  }
  if (backup) {
    // The repository decides between new, changed and unchanged.
    row.SetBackup(static_cast<KTX_FleetBackupJob *>(p_roWork.poMachine)->TakeBackup());
    row.SetOutcome(KTX_FleetOutcome::Done);
    return;
  }
  ClockJobEnded(row, *p_roWork.poMachine);
}

// On failure the reason joins the read back failure and where the sensor was left, with "; "
// between them when both are present; an abort with nothing to add reads "stopped". On success the
// outcome is chosen in order: written, dry run, else already equal.
void KTX_FleetRunner::RestoreJobEnded(KTX_FleetRow &p_roRow, KTX_StateMachine &p_roJob, bool p_bFinished,
                                      int32_t p_i32Result) {
  auto &job = static_cast<KTX_FleetRestoreJob &>(p_roJob);
  if (!p_bFinished) {
    const int32_t code = p_i32Result != KTX_RC_OK ? p_i32Result : KTX_RC_ABORTED;
    std::string reason = job.CheckFailed() ? "read back, the sensor holds other bytes than were written" : "";
    const std::string where = WhereLeft(p_roRow, job.GetWriteOutcome());
    if (!where.empty()) reason += (reason.empty() ? "" : "; ") + where;
    p_roRow.SetOutcome(KTX_FleetOutcome::Failed, code, code == KTX_RC_ABORTED && reason.empty() ? "stopped" : reason);
    return;
  }
  // What the sensor held before stays in the row: a dry run shows it against the backup.
  KTX_FleetBackup before;
  before.bHasConfiguration = job.HadConfiguration();
  before.vu8Configuration = job.TakeBefore();
  p_roRow.SetBackup(std::move(before));
  if (job.WasWritten()) {
    p_roRow.SetOutcome(KTX_FleetOutcome::Done, 0, "restored and read back");
  } else if (c_oSettings.bDryRun) {
    p_roRow.SetOutcome(KTX_FleetOutcome::Done, 0, "dry run");
  } else {
    p_roRow.SetOutcome(KTX_FleetOutcome::Unchanged, 0, "already holds the backup");
  }
}

// Callers add the text only when it is not empty.
std::string KTX_FleetRunner::WhereLeft(const KTX_FleetRow &p_roRow, const KTX_OperationOutcome &p_roOutcome) const {
  return KTX_DescribeOutcome(p_roOutcome, (c_oSettings.strBringBack + " " + p_roRow.GetLink()).c_str());
}

void KTX_FleetRunner::InstallJobEnded(KTX_FleetRow &p_roRow, KTX_StateMachine &p_roJob, bool p_bFinished,
                                      int32_t p_i32Result) {
  auto &job = static_cast<KTX_FleetInstallJob &>(p_roJob);
  if (!p_bFinished) {
    const int32_t code = p_i32Result != KTX_RC_OK ? p_i32Result : KTX_RC_ABORTED;
    const std::string where = WhereLeft(p_roRow, job.GetUpdateOutcome());
    // An abort that left nothing to report reads "stopped"; any other failure carries where the
    // sensor was left.
    p_roRow.SetOutcome(KTX_FleetOutcome::Failed, code, code == KTX_RC_ABORTED && where.empty() ? "stopped" : where);
  } else if (job.WasInstalled()) {
    p_roRow.SetOutcome(KTX_FleetOutcome::Done, 0, "installed");
  } else {
    p_roRow.SetOutcome(KTX_FleetOutcome::Unchanged, 0, "runs this version already; --force installs it again");
  }
}

// Example: with a maximum of 5 s and a drift of -7 s that was not set, the absolute value 7 is
// beyond 5, so the row is skipped with "-7 s off, beyond 5 s; --set sets it". When the clock was
// set, the row keeps the drift after and the text names the drift before.
void KTX_FleetRunner::ClockJobEnded(KTX_FleetRow &p_roRow, KTX_StateMachine &p_roJob) {
  KTX_FleetRow &row = p_roRow;
  auto *job = static_cast<KTX_FleetClockJob *>(&p_roJob);
  const int32_t before = job->GetDriftBefore();
  if (job->WasSet()) {
    row.SetDrift(job->GetDriftAfter());
    row.SetOutcome(KTX_FleetOutcome::Done, 0, "clock set; it was " + std::to_string(before) + " s off");
    return;
  }
  row.SetDrift(before);
  if (!c_oSettings.bCheckClocks) {
    row.SetOutcome(KTX_FleetOutcome::Done);
  } else if (std::abs(before) <= c_oSettings.i32MaxDriftSeconds) {
    row.SetOutcome(KTX_FleetOutcome::Unchanged);
  } else {
    row.SetOutcome(KTX_FleetOutcome::Skipped, 0,
                   std::to_string(before) + " s off, beyond " + std::to_string(c_oSettings.i32MaxDriftSeconds) +
                       " s; --set sets it");
  }
}

// Marks the run stopped so Start starts nothing more and Admit skips later rows with the same
// reason. Only the indices Cancel returns are marked here; a cancelled search gets a row without a
// device to carry the reason.
void KTX_FleetRunner::Stop(const std::string &p_strReason) {
  c_bStopped = true;
  c_strStopReason = p_strReason;
  for (size_t index : c_oSchedule.Cancel()) {
    Work &work = c_voWork[index];
    if (work.poRow != nullptr) {
      work.poRow->SetOutcome(KTX_FleetOutcome::Skipped, 0, p_strReason);
    } else {
      Link &link = *c_vpoLinks[work.uLink];
      link.vpoRows.push_back(std::make_unique<KTX_FleetRow>(link.strName, nullptr));
      link.vpoRows.back()->SetOutcome(KTX_FleetOutcome::Skipped, 0, p_strReason);
    }
  }
}

// The machines of all work that holds one at this moment.
std::vector<KTX_StateMachine *> KTX_FleetRunner::GetRunning() const {
  std::vector<KTX_StateMachine *> running;
  for (const Work &work : c_voWork) {
    if (work.poMachine != nullptr) running.push_back(work.poMachine);
  }
  return running;
}

std::vector<KTX_FleetRunner::Running> KTX_FleetRunner::GetRunningWork() const {
  std::vector<Running> running;
  for (const Work &work : c_voWork) {
    // The row is null for a search.
    if (work.poMachine != nullptr) running.push_back({c_vpoLinks[work.uLink]->strName, work.poRow, work.poMachine});
  }
  return running;
}

// Backup and restore share the text for reading the configuration; any state not listed reads
// "working".
const char *KTX_FleetRunner::StepText(int32_t p_i32State) {
  switch (p_i32State) {
  case KTX_FCJ_STATE_READING:
    return "reading its clock";
  case KTX_FCJ_STATE_SETTING:
    return "setting its clock";
  case KTX_FBJ_STATE_READING_CONFIGURATION:
  case KTX_FRJ_STATE_READING:
    return "reading its configuration";
  case KTX_FBJ_STATE_READING_SNAPSHOT:
    return "reading a snapshot";
  case KTX_FRJ_STATE_WRITING:
    return "writing its configuration";
  case KTX_FRJ_STATE_CHECKING:
    return "reading it back";
  case KTX_FIJ_STATE_INSTALLING:
    return "installing";
  case KTX_FIJ_STATE_READING_BACK:
    return "reading what it runs";
  case KTX_DSR_STATE_REQUEST_SENT:
    return "reaching it by its id";
  case KTX_SM_STATE_ABORTED:
  case KTX_SM_STATE_ABORT_REQUESTED:
    return "stopping";
  default:
    return "working";
  }
}

// Rows come link by link, in the order they were added to each link.
std::vector<const KTX_FleetRow *> KTX_FleetRunner::GetRows() const {
  std::vector<const KTX_FleetRow *> rows;
  for (const std::unique_ptr<Link> &link : c_vpoLinks) {
    for (const std::unique_ptr<KTX_FleetRow> &row : link->vpoRows) rows.push_back(row.get());
  }
  return rows;
}

std::vector<KTX_FleetRow *> KTX_FleetRunner::GetRows() {
  std::vector<KTX_FleetRow *> rows;
  for (const std::unique_ptr<Link> &link : c_vpoLinks) {
    for (const std::unique_ptr<KTX_FleetRow> &row : link->vpoRows) rows.push_back(row.get());
  }
  return rows;
}

/*
 * Discovers devices link by link. Each channel and address pair added with AddLink gets its own
 * KTX_ComLearnChannel in turn. Devices a learner reports as new are collected in c_voFound, next
 * to those added with AddKnownDevice. Run opens the channels and starts the first learner. Each
 * finished learner's report in ChildNotificationOfEvent moves c_i32CurrentLink on and starts the
 * next, until every link is done. Each learner is handed a copy of c_voFound when it is made, and
 * every learner stays in c_vpoLearners until destruction.
 */
#include "operations/ComLearn.h"

#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "operations/ComLearnChannel.h"
#include "operations/DeviceState.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ComLearn::KTX_ComLearn()
    : KTX_ComBase(KTX_BASE_CLASS_COM_LEARN, nullptr, nullptr), c_i32CurrentLink(0), c_poLearner(nullptr) {}

KTX_ComLearn::~KTX_ComLearn() {
  // Destruction expects that no learner is still running.
  KTX_CHECK(c_poLearner == nullptr);
  // The learners' references are the creator's.
  for (KTX_ComLearnChannel *learner : c_vpoLearners) {
    learner->Delete();
  }
  for (KTX_Channel *channel : c_vpoChannels) {
    channel->DecReferenceCount();
  }
  for (KTX_DeviceAddress *address : c_vpoAddresses) {
    address->DecReferenceCount();
  }
  for (Found &found : c_voFound) {
    found.poDevice->DecReferenceCount();
  }
}

// Both references are given back in the destructor. The two lists grow together, so index i pairs
// a channel with its address.
int32_t KTX_ComLearn::AddLink(KTX_Channel *p_poChannel, KTX_DeviceAddress *p_poAddress) {
  if (p_poChannel == nullptr || p_poAddress == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  OsalThreadMutexGuard guard(c_oLock);
  p_poChannel->IncReferenceCount();
  p_poAddress->IncReferenceCount();
  c_vpoChannels.push_back(p_poChannel);
  c_vpoAddresses.push_back(p_poAddress);
  return KTX_RC_OK;
}

int32_t KTX_ComLearn::AddKnownDevice(KTX_DeviceState *p_poDevice) {
  if (p_poDevice == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  OsalThreadMutexGuard guard(c_oLock);
  // Checked only against links added so far. A device reached through one of them is marked not
  // present before learning; devices on other channels keep their flag.
  for (KTX_Channel *channel : c_vpoChannels) {
    if (p_poDevice->GetChannel() == channel) {
      p_poDevice->SetPresent(false);
      break;
    }
  }
  p_poDevice->IncReferenceCount();
  // Added with bNew false, so IsNewDevice reports it as not new.
  c_voFound.push_back(Found{p_poDevice, false});
  return KTX_RC_OK;
}

KTX_Channel *KTX_ComLearn::GetCurrentChannel() {
  OsalThreadMutexGuard guard(c_oLock);
  // Gives nullptr once c_i32CurrentLink has moved past the last link, as after the final learner
  // finished.
  return c_i32CurrentLink >= 0 && c_i32CurrentLink < static_cast<int32_t>(c_vpoChannels.size())
             ? c_vpoChannels[static_cast<size_t>(c_i32CurrentLink)]
             : nullptr;
}

KTX_ComLearnChannel *KTX_ComLearn::GetLinkLearner(int32_t p_i32Link) {
  OsalThreadMutexGuard guard(c_oLock);
  if (p_i32Link < 0 || p_i32Link >= static_cast<int32_t>(c_vpoLearners.size())) {
    return nullptr;
  }
  return c_vpoLearners[static_cast<size_t>(p_i32Link)];
}

int32_t KTX_ComLearn::GetDeviceCount() {
  OsalThreadMutexGuard guard(c_oLock);
  return static_cast<int32_t>(c_voFound.size());
}

KTX_DeviceState *KTX_ComLearn::GetDevice(int32_t p_i32Index) {
  OsalThreadMutexGuard guard(c_oLock);
  return p_i32Index >= 0 && p_i32Index < static_cast<int32_t>(c_voFound.size())
             ? c_voFound[static_cast<size_t>(p_i32Index)].poDevice
             : nullptr;
}

bool KTX_ComLearn::IsNewDevice(int32_t p_i32Index) {
  OsalThreadMutexGuard guard(c_oLock);
  return p_i32Index >= 0 && p_i32Index < static_cast<int32_t>(c_voFound.size()) &&
         c_voFound[static_cast<size_t>(p_i32Index)].bNew;
}

int32_t KTX_ComLearn::OpenChannels() {
  std::vector<KTX_Channel *> channels;
  std::vector<int32_t> kinds;
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Copied under the lock so that opening, which may block, runs without it.
    channels = c_vpoChannels;
    for (KTX_DeviceAddress *address : c_vpoAddresses) {
      kinds.push_back(address->GetKind());
    }
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    // Offline addresses are skipped, and a channel that already has a protocol counts as open. The
    // first open failure stops the loop, and later channels stay unopened.
    if (kinds[i] == KTX_ADDRESS_OFFLINE || channels[i]->GetProtocol() != nullptr) {
      continue;
    }
    const int32_t rc = channels[i]->Open();
    // Opened meanwhile by someone else: just as good.
    if (rc != KTX_RC_OK && rc != KTX_RC_INVALID_CALL) {
      return rc;
    }
  }
  return KTX_RC_OK;
}

int32_t KTX_ComLearn::Run() {
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (GetState() != KTX_SM_STATE_NONE && GetState() != KTX_SM_STATE_CREATED) {
      return KTX_RC_ALREADY_STARTED_UNNAMED;
    }
    c_i32CurrentLink = 0;
  }
  // On the caller's thread, before any learner runs: opening may wait for the reactor.
  int32_t rc = OpenChannels();
  if (rc == KTX_RC_OK) {
    rc = LearnNextLink();
  } else {
    End(KTX_SM_STATE_FAILED, rc);
  }
  // The parent is told of either outcome: the first learner's state or the failure.
  NotifyParentOfEvent();
  return rc;
}

int32_t KTX_ComLearn::LearnNextLink() {
  KTX_ComLearnChannel *learner = nullptr;
  std::vector<Found> found;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    // With no link left to learn, the discovery fails with KTX_RC_INVALID_CALL.
    if (c_i32CurrentLink >= static_cast<int32_t>(c_vpoChannels.size())) {
      SetFailed(KTX_RC_INVALID_CALL);
      return KTX_RC_INVALID_CALL;
    }
    const size_t link = static_cast<size_t>(c_i32CurrentLink);
    learner = new (std::nothrow) KTX_ComLearnChannel(c_vpoChannels[link], c_vpoAddresses[link]);
    if (learner == nullptr) {
      SetFailed(KTX_RC_MALLOC_FAILED);
      return KTX_RC_MALLOC_FAILED;
    }
    found = c_voFound;
    // The list keeps the creator's reference until the discovery goes.
    c_vpoLearners.push_back(learner);
    c_poLearner = learner;
    // Progress counts finished links: link index 1 of 4 gives 1 * 100 / 4 + 1 = 26.
    SetState(KTX_CL_STATE_LEARNING, c_i32CurrentLink * 100 / static_cast<int32_t>(c_vpoChannels.size()) + 1,
             KTX_RC_IN_PROGRESS);
  }
  // The copy lets the learner be filled without holding c_oLock.
  for (const Found &device : found) {
    // A device found new on an earlier link counts as having answered here and is asked to stay silent.
    learner->AddKnownDevice(device.poDevice, false, device.bNew);
  }
  int32_t rc = learner->RegisterParent(this);
  if (rc == KTX_RC_OK) {
    rc = learner->Run();
  }
  // A learner that could not be registered or started is detached but stays in c_vpoLearners,
  // whose reference the destructor gives back.
  if (rc != KTX_RC_OK) {
    {
      OsalThreadMutexGuard guard(c_oLock);
      if (c_poLearner == learner) {
        c_poLearner = nullptr;
      }
    }
    DetachChild(learner);
    End(KTX_SM_STATE_FAILED, rc);
  }
  return rc;
}

void KTX_ComLearn::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  enum class Step { Ignore, Detach, NextLink };
  Step step = Step::Ignore;
  if (p_poChild == nullptr) {
    return;
  }
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return;
    }
    // A child of another class fails the discovery with KTX_RC_INTERNAL_ERROR; reports from a
    // learner that is no longer current are ignored.
    if (p_poChild->GetClassType() != KTX_BASE_CLASS_COM_LEARN_CHANNEL) {
      SetFailed(KTX_RC_INTERNAL_ERROR);
    } else if (p_poChild == c_poLearner) {
      auto *learner = static_cast<KTX_ComLearnChannel *>(p_poChild);
      const int32_t state = learner->GetState();
      if (state == KTX_SM_STATE_ABORT_REQUESTED || state == KTX_SM_STATE_ABORTED) {
        SetAborted(KTX_RC_ABORTED);
        step = Step::Detach;
      } else if (state == KTX_SM_STATE_FAILED) {
        SetFailed(learner->GetLeafResult());
        step = Step::Detach;
      } else if (GetState() == KTX_CL_STATE_LEARNING && state == KTX_CLC_STATE_FINISHED) {
        // Only devices the learner marks new are added, each with a reference of its own that the
        // destructor gives back.
        for (int32_t i = 0; i < learner->GetDeviceCount(); ++i) {
          if (learner->IsNewDevice(i)) {
            KTX_DeviceState *device = learner->GetDevice(i);
            device->IncReferenceCount();
            c_voFound.push_back(Found{device, true});
          }
        }
        // With 3 links, finishing index 2 raises c_i32CurrentLink to 3 and ends in
        // KTX_CL_STATE_FINISHED; a lower index starts the next learner.
        ++c_i32CurrentLink;
        if (c_i32CurrentLink >= static_cast<int32_t>(c_vpoChannels.size())) {
          SetFinished(KTX_CL_STATE_FINISHED, KTX_RC_OK);
          step = Step::Detach;
        } else {
          step = Step::NextLink;
        }
      }
      if (step != Step::Ignore) {
        c_poLearner = nullptr;
      }
    }
  }
  // Deregistered outside the lock, and only while this object is still the child's parent.
  if (step != Step::Ignore && p_poChild->GetParent() == this) {
    p_poChild->DeregisterParent(this);
  }
  if (step == Step::NextLink) {
    // The result is not checked here, because LearnNextLink ends the discovery itself when it
    // fails.
    LearnNextLink();
  }
  NotifyParentOfEvent();
}

int32_t KTX_ComLearn::Abort() {
  KTX_ComLearnChannel *learner = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    c_bAborting = true;
    learner = c_poLearner;
    c_poLearner = nullptr;
    SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_ABORTING);
  }
  // The running learner is aborted and detached outside the lock; learners that finished earlier
  // stay in c_vpoLearners.
  if (learner != nullptr) {
    learner->Abort();
    DetachChild(learner);
  }
  SetAborted(KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}

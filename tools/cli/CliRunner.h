#pragma once
// Drives device operations from the command line's main thread, the way a page
// does from its window: the operations are children of a KTX_StateMachineGUI
// whose notifications this runner receives as posted messages (it is the
// machine's window). The main thread waits for them in short slices, draws the
// progress, and aborts the operations through their machines when the user
// presses Ctrl-C or the wait's deadline passes.
//
// Many machines may run at once (a search over several links, a command over
// several sensors): a wait follows all of the machines it is given and keeps
// each one's outcome, and the notifications of machines it does not wait for
// are kept for a later wait instead of being dropped.

#include "operations/WindowPoster.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CCliProgress;
class KTX_StateMachine;
class KTX_StateMachineGUI;

class CCliRunner : public KTX_WindowPoster {
public:
  struct Outcome {
    int32_t i32State;  // the end state the machine reported, or 0
    int32_t i32Result; // its result (the leaf result of its tree)
    bool bInterrupted; // Ctrl-C ended the wait; the operation was aborted
    bool bTimedOut;    // the deadline ended the wait; the operation was aborted
    // The machine that ended, kept alive by the runner until it is destroyed;
    // none when the wait ended without one.
    KTX_StateMachine *poChild;
  };

  CCliRunner();
  ~CCliRunner() override;
  CCliRunner(const CCliRunner &) = delete;
  CCliRunner &operator=(const CCliRunner &) = delete;

  // The parent to give every operation; it posts notifications of children of
  // the classes named with Watch.
  KTX_StateMachineGUI *GetParent() { return c_poGui; }
  void Watch(int32_t p_i32ClassType);

  // Waits until p_poMachine (any watched child when nullptr) reports one of
  // p_vi32Ends (any notification when empty: a single request), at most p_u32TimeoutMs (c_u32NoTimeout: no limit). Progress is
  // drawn from the machine's notifications when p_poProgress is given. On
  // Ctrl-C or at the deadline the parent's children are aborted and their end
  // awaited: for a while when they bring the sensor back first (the user is
  // told, and a second Ctrl-C aborts again, which gives that up).
  Outcome Wait(KTX_StateMachine *p_poMachine, const std::vector<int32_t> &p_vi32Ends, uint32_t p_u32TimeoutMs,
               CCliProgress *p_poProgress);
  // As Wait, until every one of p_vpoMachines has ended; their outcomes in the
  // same order. The progress drawn is their average. Ctrl-C or the deadline
  // aborts them all.
  std::vector<Outcome> WaitAll(const std::vector<KTX_StateMachine *> &p_vpoMachines,
                               const std::vector<int32_t> &p_vi32Ends, uint32_t p_u32TimeoutMs,
                               CCliProgress *p_poProgress);
  // Aborts every operation of this runner (they report their end to a later wait).
  void Interrupt();
  // Called on the waiting thread once per slice of every wait (a live display's redraw).
  void SetTick(std::function<void()> p_fnTick) { c_fnTick = std::move(p_fnTick); }

  bool IsWindowAlive() override;
  bool PostNotification(uint32_t p_u32Message, KTX_StateMachine *p_poChild, uint32_t p_u32Param) override;

  // How long an aborted operation is given to report its end, and one that
  // brings its sensor back to its normal program first.
  static constexpr uint32_t c_u32AbortGraceMs = 700;
  static constexpr uint32_t c_u32WayBackGraceMs = 60000;
  // A wait without a deadline: the operation's own steps are bounded.
  static constexpr uint32_t c_u32NoTimeout = UINT32_MAX;
  // The wait's slice: how soon Ctrl-C is noticed.
  static constexpr uint32_t c_u32SliceMs = 20;

private:
  struct Posted {
    KTX_StateMachine *poChild;
    uint32_t u32Param;
  };
  std::vector<Posted> TakePosted(uint32_t p_u32WaitMs);
  void Release(const std::vector<Posted> &p_voPosted);

  KTX_StateMachineGUI *c_poGui;
  std::mutex c_oMutex;
  std::condition_variable c_oPosted;
  std::vector<Posted> c_voPosted;
  // Notifications of machines no wait asked for yet, oldest first (main thread only).
  std::vector<Posted> c_voKept;
  bool c_bAlive;
  // References to the machines handed out in an Outcome.
  std::vector<KTX_StateMachine *> c_vpoEnded;
  std::function<void()> c_fnTick;
};

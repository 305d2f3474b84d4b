#pragma once
// A property a fuzz target checks on every input: when it does not hold the
// process traps, so that the fuzzer keeps the input that broke it.

inline void Require(bool p_bCondition) {
  if (!p_bCondition) {
    __builtin_trap();
  }
}

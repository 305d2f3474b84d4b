#pragma once
// Tests that broadcast do it only inside network namespaces they make. Where
// none can be made they are skipped, unless the run demands them
// (KTX_REQUIRE_NAMESPACES=1, as scripts/test sets it): then the test fails, so
// that a run that cannot make them never passes them quietly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool NamespacesRequired() {
  const char *value = std::getenv("KTX_REQUIRE_NAMESPACES");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Leaves the test: failed when namespaces are required, else skipped; p_why
// says what could not be made.
#define KTX_NAMESPACES_UNAVAILABLE(p_why)                                                                    \
  do {                                                                                                       \
    if (NamespacesRequired()) {                                                                              \
      FAIL() << "network namespaces are required in this run, but " << p_why;                                \
    }                                                                                                        \
    GTEST_SKIP() << p_why;                                                                                   \
  } while (0)

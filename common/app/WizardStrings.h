#pragma once
// The desktop program's string table: texts the pages and viewers show by number.

#include <cstdint>

// The text of string p_i32Id; empty for an unknown id.
const char *GetWizardString(int32_t p_i32Id);

// The documented index of each table slot, from slots.def.
#pragma once

#include <stddef.h>

struct SlotIndex {
  const char* name;
  int index;
};

extern const SlotIndex kNativeSlotIndexes[];
extern const size_t kNativeSlotIndexCount;
extern const SlotIndex kInvokeSlotIndexes[];
extern const size_t kInvokeSlotIndexCount;
extern const size_t kOurNativeTableSize;
extern const size_t kOurInvokeTableSize;

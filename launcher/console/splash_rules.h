// The byte rule of the splash screen: whether a bitmap resource holds everything
// its header promises. Portable: tested natively under the sanitizers.
#pragma once

#include <stdint.h>

// True when the resource's size bytes are a packed bitmap (header, colour masks,
// colour table and pixel bits back to back) whose header describes a bitmap the
// generator accepts and whose every part lies inside the resource. The system's
// bitmap loader trusts the header and reads as far as it says.
bool BitmapFitsResource(const uint8_t* bitmap, uint32_t size);

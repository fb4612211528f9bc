#include <gtest/gtest.h>
#include <windows.h>

#include "launch/settings.h"

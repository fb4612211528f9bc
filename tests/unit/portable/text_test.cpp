#include <gtest/gtest.h>

#include "launch/text.h"

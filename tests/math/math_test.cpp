#include <gtest/gtest.h>
#include "math/operations.h"
TEST(Tmp, X) {}

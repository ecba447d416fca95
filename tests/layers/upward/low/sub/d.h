#pragma once
// Angle brackets reach the same headers.
#include <high/b.h>

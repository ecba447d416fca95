#pragma once
// A lower layer reaching up: the check must refuse it.
#include "high/b.h"
#include "low/c.h"

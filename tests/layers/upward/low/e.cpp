// A path relative to the file reaches the higher folder too.
#include "../high/b.h"
#include "./c.h"

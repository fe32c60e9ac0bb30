#include "gdi/dc.h"
#include "screen/output.h"

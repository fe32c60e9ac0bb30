#include <xcb/xcb.h>
#include "vcl/forms.h"

#include "vcl/forms.h"
#include <xcb/xcb.h>

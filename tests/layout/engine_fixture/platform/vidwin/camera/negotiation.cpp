#include "camera/negotiation.h"
#include "camera/v4l2_driver.h"

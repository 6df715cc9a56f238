#pragma once
// Moved to platform/widgets; this name stays until its last include follows.
#include "platform/widgets/Placement.h"

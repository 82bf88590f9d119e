// The exact division and decimal helpers live in the engine's core, shared by every layer.
#pragma once

#include "core/exactmath.h"

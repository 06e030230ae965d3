// The settings records and the settings file.
#pragma once

#include "config/error.h"

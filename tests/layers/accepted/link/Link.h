#pragma once

#include "text/Words.h"

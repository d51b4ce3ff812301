#include "../text/Words.h"

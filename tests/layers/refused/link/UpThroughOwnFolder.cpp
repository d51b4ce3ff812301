#include "link/../window/Main.h"

#include "window/Main.h"
#include "link/Link.h"

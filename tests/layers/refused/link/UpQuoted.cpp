#include "window/Main.h"

#include "../window/Main.h"

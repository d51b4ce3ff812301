#include "./Main.h"

#include <window/Main.h>

#include <text/Words.h>

#include "Link.h"
#include "link/Link.h"
#include "text/Words.h"

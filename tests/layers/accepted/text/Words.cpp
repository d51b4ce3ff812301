#include "Words.h"
#include "text/Words.h"

#include <sys/file.h>
#include <vector>

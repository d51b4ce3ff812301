#pragma once

#include "link/Link.h"
#include "text/Words.h"

#include <QtCore/QObject>

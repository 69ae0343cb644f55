#include "ephemeris/eph.h"

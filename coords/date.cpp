#include "coords/date.h"

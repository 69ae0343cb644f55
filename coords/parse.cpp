#include "coords/parse.h"

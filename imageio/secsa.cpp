#include "imageio/secsa.h"

#include "imageio/pnm.h"

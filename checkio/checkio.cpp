#include "imageio/checkio.h"

#include "imageio/eps.h"

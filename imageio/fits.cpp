#include "imageio/fits.h"

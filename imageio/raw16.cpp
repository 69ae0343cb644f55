#include "imageio/raw16.h"

#include "imageio/image_type.h"

#include "draw_helpers.h"

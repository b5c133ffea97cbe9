// Placeholder: the terminal key decoder.
#include "backend.h"

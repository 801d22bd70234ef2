#include "transitions/random_source.h"

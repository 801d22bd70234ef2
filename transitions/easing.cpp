#include "transitions/easing.h"

#include "trisk/kmm/Kmm.h"

void KMM_selfTest() {}

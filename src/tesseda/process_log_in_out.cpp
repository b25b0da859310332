// Not built yet.
#include "tesseda/tesseda.h"
int process_log_in_out(int, char *[], int) { return 0; }

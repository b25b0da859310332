// Not built yet.
#include "tesseda/header_record.h"
std::int32_t get_cur_check_sum() { return 0; }
RecordRead read_record(bool, int *) { return RecordRead::cannot_open; }
bool rewrite_record(int) { return false; }
bool close_record(int) { return false; }
bool write_new_record() { return false; }
void stamp_date(char (&)[12]) {}
void stamp_time(char (&)[12]) {}

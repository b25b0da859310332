// Not built yet.
#include "tesseda/header_record.h"
void data_to_image(const Data &, std::span<unsigned char, data_image_size>) {}
void data_from_image(std::span<const unsigned char, data_image_size>, Data &) {}

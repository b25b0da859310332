// The binary log's 400-byte image: every field at its fixed offset, integers
// little-endian, written and read byte by byte so neither the compiler's packing
// nor the host's byte order can shift a field.
#include <cstring>
#include <type_traits>

#include "tesseda/header_record.h"

namespace {

// The one list of the record's fields and their offsets; making and reading the
// image both walk it.
template <class D, class F>
void each_field(D &d, F f) {
  f(0, d.check_sum);
  f(4, d.description);
  f(8, d.total_time);
  f(12, d.total_size);
  f(16, d.total_entrys);
  f(18, d.last_entry);
  f(20, d.l_in_time);
  f(24, d.l_out_time);
  f(28, d.last_name);
  f(58, d.last_date);
  f(70, d.last_time);
  f(82, d.last_size);
  f(86, d.create_date);
  f(98, d.create_time);
  f(110, d.id_word);
  f(114, d.reserved);
}

static_assert(114 + sizeof(Data::reserved) == data_image_size, "the reserved bytes end the image");

template <class T>
void put(std::span<unsigned char, data_image_size> image, std::size_t at, const T &v) {
  if constexpr (std::is_array_v<T>) {
    std::memcpy(image.data() + at, v, sizeof v);
  } else {
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (std::size_t i = 0; i < sizeof v; ++i) image[at + i] = static_cast<unsigned char>(u >> (8 * i));
  }
}

template <class T>
void get(std::span<const unsigned char, data_image_size> image, std::size_t at, T &v) {
  if constexpr (std::is_array_v<T>) {
    std::memcpy(v, image.data() + at, sizeof v);
  } else {
    std::make_unsigned_t<T> u = 0;
    for (std::size_t i = 0; i < sizeof v; ++i) u |= std::make_unsigned_t<T>(image[at + i]) << (8 * i);
    v = static_cast<T>(u);
  }
}

}  // namespace

void data_to_image(const Data &d, std::span<unsigned char, data_image_size> image) {
  each_field(d, [&](std::size_t at, const auto &v) { put(image, at, v); });
}

void data_from_image(std::span<const unsigned char, data_image_size> image, Data &d) {
  each_field(d, [&](std::size_t at, auto &v) { get(image, at, v); });
}

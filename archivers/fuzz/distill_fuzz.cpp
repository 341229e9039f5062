// The distilled decoder on arbitrary streams: no crash, never more output
// than the stated size, and the same result however the input arrives (one
// byte per read or all at once).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archivers/distill_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first three bytes state the size (up to 1 MiB, to keep runs fast).
  uint64_t stated =
      (data[0] | (data[1] << 8) | (uint64_t(data[2]) << 16)) & 0xFFFFF;
  std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);

  std::string whole, error;
  bool wholeOk = distillDecode(input, stated, whole, error);
  if (whole.size() > stated) std::abort();

  std::size_t at = 0;
  std::string trickled, trickleError;
  DistillInput oneByte = [&](char* buf, std::size_t) -> std::size_t {
    if (at >= input.size()) return 0;
    buf[0] = input[at++];
    return 1;
  };
  DistillOutput keep = [&](const char* d, std::size_t n) {
    trickled.append(d, n);
    return true;
  };
  bool trickledOk = distillDecode(oneByte, stated, keep, trickleError);
  if (wholeOk != trickledOk || (wholeOk && whole != trickled)) std::abort();
  return 0;
}

#include "nimbra/fw/assets.hpp"

#include <brotli/decode.h>

#include <cstring>

namespace nimbra::fw {

const Asset* Assets::find(const std::string& path) const {
  for (size_t i = 0; i < count_; ++i)
    if (path == table_[i].path) return &table_[i];
  return nullptr;
}

std::optional<std::vector<uint8_t>> Assets::read(const std::string& path, std::string* mime) const {
  const Asset* a = find(path);
  if (!a) return std::nullopt;
  if (mime) *mime = a->mime;
  std::vector<uint8_t> out;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  size_t avail_in = a->size;
  const uint8_t* next_in = a->data;
  uint8_t buf[65536];
  BrotliDecoderResult r;
  do {
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace nimbra::fw

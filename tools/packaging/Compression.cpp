#include "tools/packaging/Compression.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/payload/PayloadFormat.h"
#include "lzma/LzmaEnc.h"

namespace packaging {

namespace {

void* lzmaAlloc(void*, size_t size) { return std::malloc(size); }
void lzmaFree(void*, void* address) { std::free(address); }
ISzAlloc gAllocator = {lzmaAlloc, lzmaFree};

}  // namespace

Bytes lzmaCompress(const Bytes& content, bool endMark, std::uint32_t dictionarySize) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = dictionarySize;
  props.numThreads = 1;
  props.writeEndMark = endMark ? 1 : 0;

  Bytes stream(instlogic::kLzmaHeaderSize + content.size() + content.size() / 3 + 256);
  SizeT propsSize = LZMA_PROPS_SIZE;
  SizeT destSize = stream.size() - instlogic::kLzmaHeaderSize;
  const int result = LzmaEncode(stream.data() + instlogic::kLzmaHeaderSize, &destSize,
                                content.data(), content.size(), &props, stream.data(), &propsSize,
                                endMark ? 1 : 0, nullptr, &gAllocator, &gAllocator);
  if (result != SZ_OK || propsSize != LZMA_PROPS_SIZE)
    throw std::runtime_error("LzmaEncode failed");
  instlogic::storeLe64(stream.data() + LZMA_PROPS_SIZE,
                       endMark ? ~std::uint64_t{0} : std::uint64_t{content.size()});
  stream.resize(instlogic::kLzmaHeaderSize + destSize);
  return stream;
}

Bytes zlibCompress(const Bytes& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  Bytes stream(size);
  if (compress2(stream.data(), &size, content.data(), static_cast<uLong>(content.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  stream.resize(size);
  return stream;
}

}  // namespace packaging

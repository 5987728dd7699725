/*
 * Encodes payload entries as LZMA_Alone or zlib streams. lzmaCompress works on whole vectors,
 * while lzmaCompressStream lets the LZMA SDK's encoder pull input through SourceReader and push
 * output through StreamWriter. Both take their settings from encoderProps and lay down the same
 * header of property bytes and decoded length. The in-memory functions throw on failure; the
 * streaming one and HostFileOutputStream report it as false.
 */
#include "tools/packaging/Compression.h"

#include <zlib.h>

#include <algorithm>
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

// The dictionary size is set explicitly, which keeps the encoder from deriving one from the level.
// The end mark must agree with the header: a length of all ones leaves the mark as the only sign
// of the end.
CLzmaEncProps encoderProps(bool endMark, std::uint32_t dictionarySize) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = dictionarySize;
  props.numThreads = 1;
  props.writeEndMark = endMark ? 1 : 0;
  return props;
}

// The encoder's input: the pull source, counted.
struct SourceReader {
  // Must stay the first member: the encoder passes back the address of `stream`, and readInto
  // casts it to the whole SourceReader. The same holds for StreamWriter.
  ISeqInStream stream;
  const PullSource* read;
  std::uint64_t count = 0;
  bool failed = false;

  // On entry `*size` is the room in the buffer, on return the bytes delivered; 0 with SZ_OK tells
  // the encoder that the input has ended. A source claiming more than the room counts as failed.
  static SRes readInto(void* self, void* buffer, size_t* size) {
    auto* reader = static_cast<SourceReader*>(self);
    std::size_t got = 0;
    if (!(*reader->read)(static_cast<std::uint8_t*>(buffer), *size, got) || got > *size) {
      reader->failed = true;
      *size = 0;
      return SZ_ERROR_READ;
    }
    reader->count += got;
    *size = got;
    return SZ_OK;
  }
};

// The encoder's output: the output stream; a refused write ends the encoding.
struct StreamWriter {
  ISeqOutStream stream;
  instlogic::OutputStream* output;

  static size_t writeFrom(void* self, const void* bytes, size_t size) {
    auto* writer = static_cast<StreamWriter*>(self);
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    for (size_t left = size; left != 0;) {
      // OutputStream::write takes a 32-bit count, so larger runs are split: 2.5 GiB goes out as 1,
      // 1 and 0.5 GiB. Returning 0 instead of `size` is how the encoder learns of a refused write.
      const auto piece = static_cast<std::uint32_t>(std::min<size_t>(left, 1u << 30));
      if (!writer->output->write(piece, data)) return 0;
      data += piece;
      left -= piece;
    }
    return size;
  }
};

}  // namespace

Bytes lzmaCompress(const Bytes& content, bool endMark, std::uint32_t dictionarySize) {
  const CLzmaEncProps props = encoderProps(endMark, dictionarySize);

  // Leaves room for content that grows when encoded: 300 bytes get 300 + 100 + 256 = 656 bytes
  // behind the header. LzmaEncode lowers destSize to the length used, and the resize below cuts
  // off the rest.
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

bool lzmaCompressStream(const PullSource& read, std::uint64_t decodedSize,
                        instlogic::OutputStream& output, bool endMark,
                        std::uint32_t dictionarySize) {
  const CLzmaEncProps props = encoderProps(endMark, dictionarySize);
  const CLzmaEncHandle encoder = LzmaEnc_Create(&gAllocator);
  if (encoder == nullptr) return false;
  std::uint8_t header[instlogic::kLzmaHeaderSize];
  SizeT propsSize = LZMA_PROPS_SIZE;
  bool ok = LzmaEnc_SetProps(encoder, &props) == SZ_OK &&
            LzmaEnc_WriteProperties(encoder, header, &propsSize) == SZ_OK &&
            propsSize == LZMA_PROPS_SIZE;
  // The header goes out before any content is read, so the length has to be announced here and can
  // only be checked afterwards.
  instlogic::storeLe64(header + LZMA_PROPS_SIZE, endMark ? ~std::uint64_t{0} : decodedSize);
  ok = ok && output.write(instlogic::kLzmaHeaderSize, header);
  SourceReader reader{{&SourceReader::readInto}, &read};
  StreamWriter writer{{&StreamWriter::writeFrom}, &output};
  ok = ok && LzmaEnc_Encode(encoder, &writer.stream, &reader.stream, nullptr, &gAllocator,
                            &gAllocator) == SZ_OK;
  // Steps after a failure are skipped through `ok`, so this one call releases the encoder on every
  // path.
  LzmaEnc_Destroy(encoder, &gAllocator, &gAllocator);
  // With an end mark the announced length is not used, so the count is not compared. On false,
  // `output` may already hold part of a stream; closing it is left to the caller.
  return ok && !reader.failed && (endMark || reader.count == decodedSize);
}

Bytes zlibCompress(const Bytes& content) {
  // compressBound gives the worst case, so the buffer cannot be too small; compress2 then sets
  // `size` to the real length.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  Bytes stream(size);
  if (compress2(stream.data(), &size, content.data(), static_cast<uLong>(content.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  stream.resize(size);
  return stream;
}

HostFileOutputStream::HostFileOutputStream(const std::string& path, Mode mode)
    : file_(std::fopen(path.c_str(), mode == Mode::Append ? "ab" : "wb")),
      failed_(file_ == nullptr) {}

// The result of close() is lost here; a caller that must know whether the file is complete calls
// close() itself.
HostFileOutputStream::~HostFileOutputStream() { close(); }

bool HostFileOutputStream::write(std::uint32_t count, const std::uint8_t* bytes) {
  failed_ = failed_ || file_ == nullptr || std::fwrite(bytes, 1, count, file_) != count;
  return !failed_;
}

bool HostFileOutputStream::close() {
  if (file_ != nullptr) {
    // fclose stands first so that the file is closed even after a failed write. It also flushes
    // buffered bytes, so an error such as a full disk may show only here. A repeated close()
    // returns the same result.
    failed_ = std::fclose(file_) != 0 || failed_;
    file_ = nullptr;
  }
  return !failed_;
}

}  // namespace packaging

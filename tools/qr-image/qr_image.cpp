// Writes the booking slip's QR image: a QR code of the given text as a PNG
// file (8-bit greyscale, black modules on white, a quiet zone of four
// modules), for the build to place beside the program.
//
//   velmora-qr-image <text> <file.png> [pixels per module]
#include <qrencode.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// One PNG chunk: length, type, data, CRC of type and data.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velmora-qr-image <text> <file.png> [pixels per module]\n");
    return 2;
  }
  const int scale = argc > 3 ? std::atoi(argv[3]) : 8;
  if (scale < 1 || scale > 64) {
    std::fprintf(stderr, "velmora-qr-image: pixels per module must be 1 to 64\n");
    return 2;
  }
  QRcode* code = QRcode_encodeString8bit(argv[1], 0, QR_ECLEVEL_M);
  if (!code) {
    std::fprintf(stderr, "velmora-qr-image: cannot encode the text\n");
    return 1;
  }
  constexpr int kQuiet = 4;
  const int modules = code->width + 2 * kQuiet;
  const int side = modules * scale;

  // Scanlines: a filter byte (0, none) and one byte a pixel.
  std::string raw;
  raw.reserve(static_cast<std::size_t>(side) * (side + 1));
  for (int y = 0; y < side; ++y) {
    raw += '\0';
    const int my = y / scale - kQuiet;
    for (int x = 0; x < side; ++x) {
      const int mx = x / scale - kQuiet;
      const bool dark =
          my >= 0 && my < code->width && mx >= 0 && mx < code->width && (code->data[my * code->width + mx] & 1);
      raw += static_cast<char>(dark ? 0x00 : 0xFF);
    }
  }
  QRcode_free(code);

  uLongf packed_size = compressBound(raw.size());
  std::vector<Bytef> packed(packed_size);
  if (compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9) != Z_OK) {
    std::fprintf(stderr, "velmora-qr-image: cannot compress the image\n");
    return 1;
  }

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<std::uint32_t>(side));
  put32(header, static_cast<std::uint32_t>(side));
  header += '\x08';                // bit depth
  header += '\x00';                // greyscale
  header += std::string(3, '\0');  // compression, filter, interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packed_size));
  chunk(png, "IEND", "");

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "velmora-qr-image: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
